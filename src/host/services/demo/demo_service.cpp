/*
 * Turns terminal bytes into menu choices, page changes and messages, and queues the videotex
 * answer in one output buffer. A byte goes through a small state machine that assembles keys,
 * accented letters and identification reports; keys then act on the current location, and showing
 * a page resets the field and the modes that belong to it. Nothing is typed or obeyed until the
 * connection report has come, and once the service has finished, input is ignored while the queued
 * output can still be taken.
 */
#include "host/services/demo/demo_service.h"

#include <span>
#include <string_view>
#include <utility>

#include "host/services/demo/page_sources.h"

namespace demo {
namespace {

constexpr const char* kColourPages[] = {"couleurs-1", "couleurs-2"};
constexpr const char* kMosaicPages[] = {"mosaiques"};
constexpr const char* kSizePages[] = {"tailles-1", "tailles-2"};
constexpr const char* kAccentPages[] = {"accents"};
constexpr const char* kRollPages[] = {"defilement"};
constexpr const char* kIdentificationPages[] = {"identification"};
// The directory's pages are made from the services known, not from a file.
constexpr std::span<const char* const> kDirectoryPages;

struct MenuItem {
  std::string_view choice;
  std::span<const char* const> pages;
};

constexpr MenuItem kMenu[] = {
    {"1", kColourPages}, {"2", kMosaicPages},         {"3", kSizePages},      {"4", kAccentPages},
    {"5", kRollPages},   {"6", kIdentificationPages}, {"7", kDirectoryPages},
};

constexpr const char kMenuPage[] = "sommaire";
constexpr const char kGuidePage[] = "guide";
constexpr const char kGoodbyePage[] = "fin";
constexpr const char kDirectoryPage[] = "annuaire";

// Row 0 messages leave the last columns to the terminal's own marks.
constexpr uint8_t kMessageWidth = 36;
// An identification longer than this is not one.
constexpr size_t kMaxIdentification = 8;

constexpr char kAccentFirst = 0x41;  // SS2 diacritics, which wait for a letter
constexpr char kAccentLast = 0x4F;
constexpr char kSymbolPrefix = 0x17;  // a PC sign key: one byte follows

// High digit first: 0x4F gives 4 and 15, hence "4F".
std::string hex_byte(uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

}  // namespace

PageBook compile_built_in_pages() {
  PageBook book;
  for (const PageSource& source : page_sources()) {
    std::string error;
    std::optional<Page> page = compile_page(source.text, error);
    if (!page) {
      page = compile_page("@pos 2 1\nPage " + std::string(source.name) + " en panne", error);
    }
    book.emplace(source.name, std::move(*page));
  }
  // A name that occurs twice keeps its first page, since emplace does not replace an entry.
  return book;
}

std::string DemoService::take_output() { return std::exchange(out_, {}); }

// An accented letter contributes its whole SS2 sequence, so the result can hold more bytes than
// the field has characters.
std::string DemoService::field_text() const {
  std::string text;
  for (const std::string& unit : field_) text += unit;
  return text;
}

// Takes one byte per call; input_ remembers the place in a sequence, so a sequence may be split
// over any number of calls.
void DemoService::from_terminal(uint8_t byte) {
  if (finished_) return;
  switch (input_) {
    case Input::normal:
      if (byte == code::kSep) {
        input_ = Input::sep;
      } else if (byte == code::kSs2) {
        input_ = Input::ss2_first;
      } else if (byte == kSymbolPrefix) {
        input_ = Input::symbol;
      } else if (byte == code::kSoh && awaiting_identification_) {
        identification_.clear();
        input_ = Input::identification;
      } else if (started_ && byte >= 0x20 && byte < 0x7F) {
        typed(std::string(1, static_cast<char>(byte)));
      }
      return;
    case Input::sep:
      input_ = Input::normal;
      // The connection report is obeyed even in mid-session, where it starts again at the menu.
      if (byte == static_cast<uint8_t>(Key::connected)) {
        started_ = true;
        here_ = {};
        show(page_named(kMenuPage));
      } else if (started_) {
        key(static_cast<Key>(byte));
      }
      return;
    case Input::ss2_first:
      ss2_accent_ = static_cast<char>(byte);
      // Only a diacritic needs a second byte: 0x42 waits for its letter, while any other SS2 code
      // is complete here and is dropped.
      input_ = byte >= kAccentFirst && byte <= kAccentLast ? Input::ss2_letter : Input::normal;
      return;
    case Input::ss2_letter:
      input_ = Input::normal;
      if (started_ && byte >= 0x20 && byte < 0x7F) {
        typed({code::kSs2, ss2_accent_, static_cast<char>(byte)});
      }
      return;
    case Input::symbol:
      // The byte after the prefix is swallowed, or a printable one would be typed into the field.
      input_ = Input::normal;  // signs are not wanted in a menu choice
      return;
    case Input::identification:
      identification_byte(byte);
      return;
  }
}

void DemoService::identification_byte(uint8_t byte) {
  if (byte == code::kEot) {
    input_ = Input::normal;
    awaiting_identification_ = false;
    show_identification();
    return;
  }
  identification_ += static_cast<char>(byte);
  // The ninth byte gives up on the report. The page still awaits one, so a new SOH can start over.
  if (identification_.size() > kMaxIdentification) input_ = Input::normal;
}

void DemoService::key(Key key) {
  // The old message goes before the key acts; clearing afterwards would wipe out what the key
  // itself has to say.
  clear_message();
  switch (key) {
    case Key::envoi:
      submit_choice();
      break;
    case Key::retour:
      previous_page();
      break;
    case Key::repetition:
      show(here_);
      break;
    case Key::guide:
      // A second GUIDE on the guide page must not overwrite the return place, or RETOUR would lead
      // back to the guide itself.
      if (here_.page != kGuidePage) guide_return_ = here_;
      show(page_named(kGuidePage));
      break;
    case Key::annulation:
      cancel();
      break;
    case Key::sommaire:
      show(page_named(kMenuPage));
      break;
    case Key::correction:
      correct();
      break;
    case Key::suite:
      next_page();
      break;
    case Key::connexion_fin:
      show(page_named(kGoodbyePage));
      finished_ = true;
      break;
    default:
      break;  // other SEP codes are not keys the service knows
  }
}

// A unit fills one screen cell, whether it is a plain character or a three-byte accented letter,
// so counting units gives both the length and the next column.
void DemoService::typed(const std::string& unit) {
  clear_message();
  const std::optional<InputField>& field = page().field;
  if (!field || field_.size() >= field->length) return;
  out_ += field_position(field_.size()) + unit;
  field_.push_back(unit);
}

// Characters in field_ imply that the page has a field, because show empties it on a page change.
// The position is sent twice since writing the dot moves the cursor on: with three characters
// typed, the third cell gets the dot and the cursor returns to it.
void DemoService::correct() {
  if (field_.empty()) return;
  field_.pop_back();
  out_ += field_position(field_.size()) + "." + field_position(field_.size());
}

void DemoService::cancel() {
  const std::optional<InputField>& field = page().field;
  if (!field) return;
  field_.clear();
  out_ += field_position(0) + ".";
  if (field->length > 1) out_ += repeat(field->length - 1);
  out_ += field_position(0);
}

void DemoService::submit_choice() {
  if (!page().field) return say("Tapez SUITE, RETOUR ou SOMMAIRE");
  std::string choice = field_text();
  // The directory is handled before the empty test because it accepts names as well as numbers and
  // has its own message for an empty choice.
  if (here_.page == kDirectoryPage) return choose_service(choice);
  if (choice.empty()) return say("Tapez un numéro puis ENVOI");
  for (size_t item = 0; item < std::size(kMenu); ++item) {
    if (kMenu[item].choice == choice) return show_item_page(item, 0);
  }
  // Cancelling first leaves the cursor at the start of the emptied field, and that is where say
  // returns it.
  cancel();
  say("Choix inconnu: tapez 1 à 7");
}

void DemoService::choose_service(const std::string& choice) {
  const DirectoryEntry* chosen = find_directory_entry(directory_, choice);
  if (!chosen) {
    cancel();
    return say(choice.empty() ? "Tapez un nom ou un numéro" : "Service inconnu");
  }
  if (!directory_.can_dial) {
    cancel();
    return say("Par le modem : ATDT " + chosen->name);
  }
  // The call ends here; the modem dials the service once the page is out.
  std::string error;
  std::optional<Page> farewell = compile_page(
      "@pos 10 3\n{fg yellow}Fin de la démo.\n@pos 12 3\nLe modem appelle " + chosen->name + ".",
      error);
  // Queued directly rather than through show, so the location stays on the directory. The call
  // ends even if this page does not compile.
  if (farewell) out_ += farewell->bytes;
  next_call_ = chosen->name;
  finished_ = true;
}

void DemoService::next_page() {
  if (!here_.item) return say("Pas de suite ici");
  // Pages count from 0: with two pages, 0 leads to 1, and at 1 the test 2 >= 2 reports the last
  // page.
  if (here_.item_page + 1 >= item_page_count(*here_.item)) return say("Dernière page");
  show_item_page(*here_.item, here_.item_page + 1);
}

void DemoService::previous_page() {
  // Tested first because the guide belongs to no menu item and would otherwise be answered as if
  // it were the menu.
  if (here_.page == kGuidePage) return show(guide_return_);
  if (!here_.item) return say("Vous êtes au sommaire");
  if (here_.item_page == 0) return show(page_named(kMenuPage));
  show_item_page(*here_.item, here_.item_page - 1);
}

void DemoService::show_item_page(size_t item, size_t item_page) {
  if (kMenu[item].pages.empty()) return show({kDirectoryPage, item, item_page});
  show({kMenu[item].pages[item_page], item, item_page});
}

size_t DemoService::item_page_count(size_t item) const {
  if (kMenu[item].pages.empty()) return directory_page_count(directory_);
  return kMenu[item].pages.size();
}

// Each page change comes through here. The location is set before page() is called, since page()
// looks it up, and a directory page must be made before its bytes are sent.
void DemoService::show(const Location& where) {
  clear_message();
  if (roll_mode_) out_ += {code::kEsc, 0x3A, 0x6A, 0x43};  // back to page mode
  here_ = where;
  if (where.page == kDirectoryPage) {
    std::string error;
    std::optional<Page> made =
        compile_page(directory_page_source(directory_, where.item_page), error);
    // A failed compile leaves an empty page without a field, not the directory page shown before.
    directory_page_ = made ? std::move(*made) : Page{};
  }
  field_.clear();
  input_ = Input::normal;
  const Page& shown = page();
  out_ += shown.bytes;
  roll_mode_ = shown.leaves_roll_mode;
  awaiting_identification_ = shown.identification.has_value();
}

void DemoService::say(std::string_view message) {
  // On the status row, then LF takes the cursor back where it was.
  out_ += position(0, 1) + encode_text(message);
  // Width is counted in characters, not UTF-8 bytes: "Dernière page" is 13 wide, so one space and
  // 22 repeats fill the 36 columns and cover a longer earlier message.
  size_t width = 0;
  for (size_t i = 0; i < message.size(); ++width) next_utf8(message, i);
  if (width < kMessageWidth) out_ += " " + repeat(static_cast<uint8_t>(kMessageWidth - width - 1));
  out_ += code::kLineFeed;
  message_shown_ = true;
}

void DemoService::clear_message() {
  if (!message_shown_) return;
  out_ += position(0, 1) + " " + repeat(kMessageWidth - 1) + code::kLineFeed;
  message_shown_ = false;
}

void DemoService::show_identification() {
  const std::optional<Position>& at = page().identification;
  if (!at) return;
  std::string text;
  std::string bytes = hex_byte(code::kSoh);
  for (char c : identification_) {
    uint8_t byte = static_cast<uint8_t>(c);
    // Unprintable bytes appear as dots: 0x41 0x0D reads "A." here, with 41 0D on the row below
    // between the codes that framed the report.
    text += byte >= 0x20 && byte < 0x7F ? c : '.';
    bytes += " " + hex_byte(byte);
  }
  bytes += " " + hex_byte(code::kEot);
  out_ += position(at->row, at->col) + text + position(at->row + 1, at->col) + bytes;
}

// An unknown name, or the empty one before connection, gives a blank page without a field, so
// callers need not test for a missing page. It is static because a reference to it is returned.
const Page& DemoService::page() const {
  static const Page kNoPage;
  if (here_.page == kDirectoryPage) return directory_page_;
  auto found = pages_.find(here_.page);
  return found == pages_.end() ? kNoPage : found->second;
}

// The current page must have a field. An index equal to the number of characters typed gives the
// next free cell.
std::string DemoService::field_position(size_t i) const {
  const InputField& field = *page().field;
  return position(field.at.row, static_cast<uint8_t>(field.at.col + i));
}

}  // namespace demo
