#pragma once

#include <string>
#include <vector>

#include "common/logfile.h"
#include "platform/clock.h"
#include "platform/print_queue.h"

namespace zelto::spooler {

// The print queue of the virtual printer "Zelto Fax Printer".
inline constexpr const char* kZeltoQueueName = "Zelto_Fax_Printer";

// ZeltoSpooler's program-wide values; all empty when the program starts.
struct SpoolerValues {
    std::string g_strDocument;  // document name of the print job
    std::string g_strPages;     // its total page count, decimal
    std::string g_strJobId;     // its job identifier, decimal
    std::string g_strDebug;     // the setting DEBUG
};

// A job that is being printed right now and nothing more: not waiting, held, paused,
// still arriving or being cancelled.
bool IsPrintingJob(const platform::PrintJob& job);

struct SpoolInfoContext {
    platform::PrintQueue& queue;
    CLogFile& log;
    const platform::Clock& clock;
    std::string logFolder;  // ends in "/"
};

// Reads the jobs of "Zelto Fax Printer" and takes the one being printed (the last in
// queue order when there are several): sets the document name, page count and job
// identifier and returns the user who printed it; empty when no job is printing or the
// queue cannot be read, which leaves the values as they were. With DEBUG "2" every
// taken job is logged. The user is the first name the job's record carries (the one the
// print server set); `userNames`, when given, receives every name of the taken record.
std::string GetSpoolInfo(const SpoolInfoContext& context, SpoolerValues& values,
                         std::vector<std::string>* userNames = nullptr);

}  // namespace zelto::spooler
