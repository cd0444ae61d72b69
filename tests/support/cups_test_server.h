// A private CUPS server for tests: cupsd on a free loopback port with its own folder, no
// browsing or sharing, file devices allowed, stopped (and its folder removed) afterwards.
// libcups in this process and the lpadmin runs are pointed at it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelvane_test {

class CupsTestServer {
 public:
  CupsTestServer() = default;
  ~CupsTestServer();
  CupsTestServer(const CupsTestServer&) = delete;
  CupsTestServer& operator=(const CupsTestServer&) = delete;

  // false with the reason when cupsd cannot be started here (tests skip then).
  bool Start(std::string& why);
  void Stop();

  const std::string& Address() const { return address_; }  // "127.0.0.1:PORT"
  const std::string& Folder() const { return folder_; }

  // lpadmin -p name -E -v file://FOLDER/out/name.prn, then the driver arguments
  // ({"-P", ppdPath}, {"-m", "raw"}, {"-m", "drv:///sample.drv/laserjet.ppd"}).
  bool AddFileQueue(const std::string& name, const std::vector<std::string>& driver,
                    std::string& why);
  bool Admin(const std::vector<std::string>& args, std::string& why);  // lpadmin -h ADDRESS ...
  bool Run(const std::string& program, const std::vector<std::string>& args, std::string& why);
  std::string OutputFile(const std::string& queue) const;

  // A driverless printer on loopback: ippeveprinter taking PWG raster only (at 300 and 600
  // DPI, print quality draft, normal and high) on a private D-Bus system bus, and a queue
  // `name` made for it with lpadmin -m everywhere. false with the reason when it cannot run
  // here. The printer keeps each job's PWG raster; LastDriverlessJobFile is the newest.
  bool AddDriverlessQueue(const std::string& name, std::string& why);
  std::string LastDriverlessJobFile() const;
  void StopDriverlessPrinter();  // the device goes away; its queue stays

 private:
  std::string folder_;
  std::string address_;
  pid_t pid_ = -1;
  pid_t dbusPid_ = -1;
  pid_t ippPid_ = -1;
};

// Runs argv[0] with stdin from /dev/null, stdout and stderr appended to `output` and, when
// fd3 >= 0, that descriptor as descriptor 3. The child gets SIGTERM when this process ends.
pid_t SpawnChild(const std::vector<std::string>& argv, const std::string& output, int fd3);

// Points this process's libcups at address (CUPS_SERVER as well, for child processes).
void UseCupsServer(const std::string& address);

// A loopback address on which nothing listens.
std::string UnusedCupsAddress();

// Whether a server that cannot start fails the test rather than skipping it: CI sets
// KELVANE_REQUIRE_CUPS (to anything but 0).
bool CupsRequired();

// For a fixture's SetUp: starts server, or else fails the test when CUPS is required and skips
// it otherwise; false then, and SetUp returns.
bool StartCupsOrSkip(CupsTestServer& server);
// The same for anything else the printing tests need (a window system, a driverless printer):
// a failure saying why when CUPS is required, a skip otherwise. The caller returns after it.
void FailOrSkipWithoutCups(const std::string& why);

}  // namespace kelvane_test
