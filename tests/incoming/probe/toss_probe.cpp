// toss_probe: one incoming scan of a program folder, for the tests that kill a scan half-way
// and run it again. Usage: toss_probe FOLDER. The folder holds work\ (with the conversion
// tools), nmail\in\ (the received mails), netmail\ and archive\; the scan's lines go to
// standard output. Our own tools run inside the probe, as they do in the gateway.
#include <cstdio>
#include <string>

#include "incoming/incoming_scan.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/virtual_console.h"
#include "testkit/own_tools.h"
#include "testkit/scan_settings.h"
#include "textui/program.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: toss_probe FOLDER\n");
    return 2;
  }
  postrix::VirtualConsole console;
  postrix::FileSystem fs(argv[1]);
  const postrix::InProcessPrograms tools = postrix::testkit::OwnTools();
  postrix::HostCommandRunner runner(fs, console, &tools);
  postrix::FakeClock clock;
  postrix::Environment env({});
  postrix::Program p(console, fs, runner, clock, env);
  postrix::testkit::UseScanSettings(p.settings, "Andrey Kuznetsov");
  p.settings.FILES = "files\\";
  postrix::TossIncoming(p);
  std::fwrite(console.teletype().data(), 1, console.teletype().size(), stdout);
  return 0;
}
