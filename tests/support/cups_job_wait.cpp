/*
 * Finds and follows print jobs on a CUPS server for tests. NewestCupsJobId asks libcups' default
 * connection for every job and keeps the highest id. WaitForCupsJob opens a connection of its own,
 * lists all jobs every 50 ms and maps the job's state to a CupsJobEnd. It returns as soon as the
 * job is completed, stopped, canceled or aborted, or once the deadline passes.
 */
#include "tests/support/cups_job_wait.h"

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/cups/cups_connection.h"
#include "platform/cups/cups_printers.h"

namespace kelvane_test {

using platform::CupsConnection;

int NewestCupsJobId() {
  cups_job_t* jobs = nullptr;
  // When there are no jobs or the request fails, n is not positive, the loop does not run and 0 is
  // returned.
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  int newest = 0;
  for (int i = 0; i < n; ++i) newest = std::max(newest, jobs[i].id);
  cupsFreeJobs(n, jobs);
  return newest;
}

CupsJobEnd WaitForCupsJob(int jobId, int timeoutMs, std::string& error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The connection's own limit outlasts the wait, so that the wait's end is the one said.
  CupsConnection http(timeoutMs + platform::kCupsTimeoutMs);
  if (!http.Open(error)) return CupsJobEnd::Unknown;
  for (;;) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(http.Get(), &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    // A job in a state not matched below, such as pending, held or processing, keeps the loop
    // polling.
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    bool found = false;
    for (int i = 0; i < count; ++i) {
      if (jobs[i].id == jobId) {
        state = jobs[i].state;
        found = true;
      }
    }
    cupsFreeJobs(count, jobs);
    // A job missing from the list ends the wait at once as Unknown instead of polling until the
    // deadline.
    if (!found) {
      error =
          "job " + std::to_string(jobId) + " is not known to the server: " + cupsLastErrorString();
      return CupsJobEnd::Unknown;
    }
    switch (state) {
      case IPP_JSTATE_COMPLETED:
        return CupsJobEnd::Completed;
      case IPP_JSTATE_STOPPED:
        return CupsJobEnd::Stopped;
      case IPP_JSTATE_CANCELED:
        return CupsJobEnd::Canceled;
      case IPP_JSTATE_ABORTED:
        return CupsJobEnd::Aborted;
      default:
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error = "job " + std::to_string(jobId) + " did not finish within " +
              std::to_string(timeoutMs) + " ms";
      return CupsJobEnd::TimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace kelvane_test
