// The demo service: a small Minitel service of our own. It waits for the
// terminal's connection report, then shows its welcome page with the menu and
// answers the keys as a real service does. Pure logic: bytes from the
// terminal in, videotex bytes out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/services/demo/directory_page.h"
#include "host/services/demo/page_compiler.h"
#include "host/services/demo/videotex_codes.h"

namespace demo {

// The service's pages by name, compiled.
using PageBook = std::map<std::string, Page, std::less<>>;

// Compiles every built-in page; a page that does not compile (a fault in the
// sources, which the tests catch) is replaced by a page saying so.
PageBook compile_built_in_pages();

class DemoService {
 public:
  explicit DemoService(const PageBook& pages, Directory directory = {})
      : pages_(pages), directory_(std::move(directory)) {}

  void from_terminal(uint8_t byte);
  // What the service has sent since the last call.
  std::string take_output();
  // After CONNEXION/FIN: the goodbye page is out and the service hangs up.
  bool finished() const { return finished_; }
  // After the user chose a service in the directory: its name, to be dialled
  // once this call has ended; empty otherwise.
  const std::string& next_call() const { return next_call_; }

  // The page on screen, by name ("" before the connection report).
  const std::string& current_page() const { return here_.page; }
  // What is typed in the input field.
  std::string field_text() const;

 private:
  enum class Input { normal, sep, ss2_first, ss2_letter, symbol, identification };

  void key(Key key);
  void typed(const std::string& unit);
  void identification_byte(uint8_t byte);

  // Where the user is: a page, and for the pages of a menu item which one.
  struct Location {
    std::string page;
    std::optional<size_t> item;
    size_t item_page = 0;
  };
  static Location page_named(const char* name) { return {name, std::nullopt, 0}; }

  void show(const Location& where);
  void show_item_page(size_t item, size_t item_page);
  size_t item_page_count(size_t item) const;
  void choose_service(const std::string& choice);
  void submit_choice();
  void next_page();
  void previous_page();
  void correct();
  void cancel();
  void say(std::string_view message);
  void clear_message();
  void show_identification();

  const Page& page() const;
  // The screen position of the i-th character of the input field.
  std::string field_position(size_t i) const;

  const PageBook& pages_;
  Directory directory_;
  Page directory_page_;  // the directory page on screen, made for it
  std::string next_call_;
  std::string out_;
  Input input_ = Input::normal;
  char ss2_accent_ = 0;
  bool started_ = false;
  bool finished_ = false;

  Location here_;
  Location guide_return_;  // where GUIDE was pressed
  bool roll_mode_ = false;
  std::vector<std::string> field_;  // one videotex string per character typed
  bool message_shown_ = false;

  bool awaiting_identification_ = false;
  std::string identification_;
};

}  // namespace demo
