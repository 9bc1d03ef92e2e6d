#include "host/host_main.h"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "host/directory/service_directory.h"
#include "host/explain/explain_command.h"
#include "host/files/page_files.h"
#include "host/host_options.h"
#include "host/lines/hang_up.h"
#include "host/lines/line_forms.h"
#include "host/lines/record/recorder.h"
#include "host/loop/signals.h"
#include "host/render/formats/output_formats.h"
#include "host/render/page_player.h"
#include "host/render/render_command.h"
#include "host/render/screenshot.h"
#include "host/render/status_mark.h"
#include "host/render/view_line.h"
#include "host/services/demo/demo_link.h"
#include "host/session_extras.h"
#include "host/session_host.h"
#include "host/start_advice.h"
#include "host/terminal/notice.h"
#include "host/web/web_start.h"
#include "machine/machine.h"
#include "program/core/kap.h"
#include "program/core/settings.h"

namespace host {
namespace {

constexpr int kBadUsage = 2;
// The same status when the run could not go on.
constexpr int kFailed = 2;
// --view went on without what a folder walk could not go into.
constexpr int kPagesLeftOut = 1;

// Every port gets its line now, so that a line that cannot be had is
// reported before the terminal is taken over.
bool build_lines(const HostOptions& options, std::vector<std::unique_ptr<HostLine>>& lines) {
  for (size_t port = 0; port < options.lines.size(); ++port) {
    std::string error;
    std::unique_ptr<HostLine> line = make_line(options.lines[port], options.line_options, error);
    if (!line) {
      print_message("--com" + std::to_string(port + 1) + "=" + options.lines[port] + ": " + error);
      return false;
    }
    lines.push_back(std::move(line));
  }
  return true;
}

// The recording is kept to the very end, so that the program can say as it
// ends whether the recording is whole.
std::shared_ptr<Recorder>& recording() {
  static std::shared_ptr<Recorder> recorder;
  return recorder;
}

void finish_recording() {
  if (!recording()) return;
  recording()->flush();
  if (!recording()->failure().empty()) {
    print_message(recording()->failure());
  }
}

bool start_recording(HostOptions& options) {
  if (options.record_path.empty()) return true;
  std::string error;
  recording() = Recorder::open(options.record_path, error);
  if (!recording()) {
    print_message("--record=" + options.record_path + ": " + error);
    return false;
  }
  options.line_options.recorder = recording();
  std::atexit(finish_recording);
  return true;
}

// kap page.vdt: arguments that are all pages (files or folders, none a
// number) can only mean the user wants to see them.
bool names_only_pages(const std::vector<const char*>& program_args) {
  if (program_args.size() < 2) return false;
  for (size_t i = 1; i < program_args.size(); ++i) {
    const std::string_view arg = program_args[i];
    std::error_code ignored;
    // A number is the terminal's own argument, even where a file has its name.
    if (std::all_of(arg.begin(), arg.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      return false;
    }
    if (!std::filesystem::exists(arg, ignored)) return false;
  }
  return true;
}

// --view: COM1 is the page archive, and the program gets the arguments that
// open it at the speed asked (`storage` keeps them). What a folder walk
// could not go into is said now, and `walked_past` notes it.
bool build_view(const HostOptions& options, std::vector<const char*>& program_args,
                std::vector<std::unique_ptr<HostLine>>& lines, std::vector<std::string>& storage,
                bool& walked_past) {
  std::vector<PageFile> pages =
      page_files({program_args.begin() + 1, program_args.end()}, has_format_extension);
  std::erase_if(pages, [&](const PageFile& page) {
    if (!page.walked_past) return false;
    print_message(page.path + ": " + page.error);
    walked_past = true;
    return true;
  });
  std::string error;
  std::unique_ptr<HostLine> line = make_view_line(std::move(pages), error);
  if (!line) {
    print_message(error);
    return false;
  }
  lines.push_back(std::move(line));
  storage = speed_arguments(options.speed != 0 ? options.speed : kViewBps);
  program_args.resize(1);
  for (const std::string& arg : storage) program_args.push_back(arg.c_str());
  return true;
}

// The services known by name, from every file and --dial; a mistake in one
// is reported before the terminal is taken over.
std::shared_ptr<const ServiceDirectory> load_directory(const HostOptions& options) {
  ServiceSources sources = find_service_sources();
  sources.files = options.services_files;
  sources.dials = options.dials;
  std::string error;
  std::optional<ServiceDirectory> directory = load_services(sources, error);
  if (!directory) {
    print_message(error);
    return nullptr;
  }
  return std::make_shared<const ServiceDirectory>(std::move(*directory));
}

// What the lines reach through the services: the modem dials them by name,
// and the demo lists them in its directory.
void offer_services(const std::shared_ptr<const ServiceDirectory>& directory,
                    LineOptions& line_options) {
  line_options.find_service = service_lookup(directory);
  line_options.make_demo = [directory](bool dialled) {
    return make_demo_link(*directory, dialled);
  };
}

// Before the terminal is taken over: what the program will make of its
// arguments, on standard error and in the start notice.
ArgumentReport advise_start(const HostOptions& options, const std::vector<const char*>& args) {
  ArgumentReport report = report_program_arguments(args);
  if (!report.problem.empty()) return report;
  for (const std::string& warning : report.warnings) print_message(warning);
  post_notice(start_notice(report, options, std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0));
  return report;
}

}  // namespace

static int run_kap(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  HostOptions options;
  std::vector<const char*> program_args;
  std::string error;
  if (!parse_host_options({argv, static_cast<size_t>(argc)}, options, program_args, error)) {
    print_message(error);
    return kBadUsage;
  }
  if (options.help) {
    std::fputs(host_help().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(kHostVersion, stdout);
    return 0;
  }
  if ((!options.render_out.empty() || options.explain) && options.web) {
    print_message(std::string("--web shows a live session, which ") +
                  (options.explain ? "--explain" : "--render") + " does not run");
    return kBadUsage;
  }
  if (options.explain) {
    return explain_pages({program_args.begin() + 1, program_args.end()}, options.adapter,
                         options.jobs, stdout);
  }
  if (!options.render_out.empty()) {
    RenderRequest request{.out = options.render_out,
                          .format = options.render_format,
                          .scale = options.scale,
                          .adapter = options.adapter,
                          .jobs = options.jobs,
                          .overwrite = options.overwrite,
                          .status = options.status};
    if (options.speed != 0) request.gif_bps = options.speed;
    return render_pages(request, {program_args.begin() + 1, program_args.end()});
  }
  const std::shared_ptr<const ServiceDirectory> directory = load_directory(options);
  if (!directory) return kBadUsage;
  if (options.list_services) {
    std::fputs(format_service_list(*directory).c_str(), stdout);
    return 0;
  }
  offer_services(directory, options.line_options);
  std::unique_ptr<SessionExtras> extras =
      SessionExtras::prepare(options, program_args, directory, error);
  if (!extras) {
    // FILE:LINE: what is wrong, as compilers say it, for editors to find.
    std::fprintf(stderr, "%s\n", sanitize_notice(error, error.size()).c_str());
    return kBadUsage;
  }
  std::vector<std::unique_ptr<HostLine>> lines;
  std::vector<std::string> view_args;
  ArgumentReport report;
  bool walked_past = false;
  const bool view = options.view || names_only_pages(program_args);
  if (view) {
    if (!build_view(options, program_args, lines, view_args, walked_past)) return kBadUsage;
  } else if (!start_recording(options) || !build_lines(options, lines)) {
    return kBadUsage;
  } else {
    report = advise_start(options, program_args);
  }
  if (program_args.size() > INT16_MAX) program_args.resize(INT16_MAX);
  extras->watch_lines(lines);

  std::unique_ptr<WebServer> web;
  if (options.web && !(web = start_web_viewers(*options.web))) return kBadUsage;

  install_signal_handlers();
  std::vector<HostLine*> polled;
  for (const auto& line : lines) polled.push_back(line.get());
  SessionHost terminal(
      polled, web && web_viewers_alone() ? SessionHost::Screen::headless : extras->screen());
  if (web) terminal.add_client(web.get());
  if (view) terminal.lasting_messages();
  pc::Machine machine(terminal, options.adapter);
  StatusMark mark(machine);
  // Screenshots, and the pages --view shows, are the page's: the connection
  // mark is the terminal's, there only when asked for.
  const auto screen = [&mark, &options](const pc::Machine& shown) {
    return options.status ? shown.video() : mark.page_view(shown.video());
  };
  const auto host_keys = [&screen, view](const pc::PcKey& key, pc::Machine& shown) {
    return view ? view_key(key, shown, screen(shown)) : screenshot_key(key, screen(shown));
  };
  if (view && !options.status) terminal.leave_mark_out(&mark);
  for (size_t port = 0; port < lines.size(); ++port) {
    machine.attach_line(static_cast<uint8_t>(port + 1), lines[port].get());
  }
  if (!extras->attach(terminal, machine, host_keys, screen, error)) {
    print_message(error);
    return kBadUsage;
  }
  const auto count = static_cast<int16_t>(program_args.size());
  program_args.push_back(nullptr);
  try {
    kap_main(count, program_args.data());
  } catch (const ProgramEnd& end) {
    if (!end.message.empty()) print_message(end.message);
    if (end.status == kUsageStatus && !report.problem.empty()) print_message(report.problem);
    const int status = extras->end(machine, end.status);
    hang_up_lines(polled);
    if (end.signal != 0) {
      lines.clear();       // each line closed as at a normal end
      finish_recording();  // the signal ends the process before exit handlers run
      die_by_signal(end.signal);
    }
    return status == 0 && walked_past ? kPagesLeftOut : status;
  }
}

// Nothing may end the program without a word: what was taken over (the
// terminal, the lines) is given back as the failure unwinds to here.
int run(int argc, char** argv) {
  try {
    return run_kap(argc, argv);
  } catch (const std::bad_alloc&) {
    print_message("out of memory");
  } catch (const std::exception& failure) {
    print_message(std::string("stopped by an unexpected failure: ") + failure.what());
  }
  return kFailed;
}

}  // namespace host
