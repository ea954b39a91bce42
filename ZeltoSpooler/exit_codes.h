#pragma once

// How ZeltoSpooler's run ended, for the printer's backend that waits for it.
namespace zelto::spooler {

// The client was started with the job's document.
inline constexpr int kExitStarted = 0;
// The job reaches nobody: its user is in doubt or has no local account. The backend
// fails the job.
inline constexpr int kExitRefused = 1;
// The job's user has no desktop session to show the client in (or it could not be
// started there): the backend holds the job for them, to be released once they log on.
inline constexpr int kExitKeepForUser = 4;

// Where the backend tells ZeltoSpooler which job it is printing and for whom, as the
// print service handed them over (the user is the one it authenticated).
inline constexpr const char* kJobIdVariable = "ZELTO_JOB_ID";
inline constexpr const char* kJobUserVariable = "ZELTO_JOB_USER";

}  // namespace zelto::spooler
