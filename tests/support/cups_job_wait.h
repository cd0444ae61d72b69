// Waiting for a CUPS job to end, for tests that read what the printer received.
#pragma once

#include <string>

namespace kelvane_test {

enum class CupsJobEnd { Completed, Stopped, Canceled, Aborted, TimedOut, Unknown };

// The highest job id on the server (libcups' default connection), 0 when it has none.
int NewestCupsJobId();

// Polls the server until the job has finished, stopped, or timeoutMs have passed.
CupsJobEnd WaitForCupsJob(int jobId, int timeoutMs, std::string& error);

}  // namespace kelvane_test
