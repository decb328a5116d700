// Lines' records kept open between the ports of one process. An operator's
// tool opens a port for each press, and opening the record by its path
// costs such a press more than reading and writing it.
#ifndef QELSDK_KEPT_RECORDS_H
#define QELSDK_KEPT_RECORDS_H

#include <string>

#include <sys/types.h>

namespace qelsdk {

// The record at path for the caller's use alone: one this process kept,
// if it is still the file at path, else opened anew as open_line_file
// does (see line_files.h) for device. -1 with errno set when it cannot be
// opened, or is no regular file.
int take_record(const std::string &path, const std::string &device);

// Gives back a record from take_record, taken in the process taken_in (see
// current_process()), on which the caller holds no lock: it is kept for a
// later port. In a forked child it is only closed, as it is the parent's
// open record, whose locks are the parent's.
void give_back_record(const std::string &path, int fd, pid_t taken_in);

} // namespace qelsdk

#endif
