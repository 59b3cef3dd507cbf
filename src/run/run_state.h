// The state of one run, shared by readCONFIG, the scan, show_MESS and write_CALL.
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos.h"
#include "files/message_dir.h"
#include "listing/listing.h"

/// The listing's part (the user, the groups, the record, the rows and the
/// console) comes from ListingState.
struct RunState : ListingState {
  std::string NAME;       ///< the user's name from INF.SYS, at most 18 characters
  int32_t record_inf = 0; ///< the user's record index in INF.SYS

  std::string dirLIST;    ///< the list directory (LISTDIR:)
  std::string dirSYSTEM;  ///< the host BBS's system directory (SYSTEMDIR:)
  std::string CHARSET;    ///< the terminals' character set (CHARSET:), empty for code page 437
  std::string fileINF;    ///< DOS path of INF.SYS
  std::string fileMESS;   ///< DOS path of DIRMES.SYS

  int32_t upd_REC = 0;      ///< the number line of the user list file
  dos::FileId user_file;    ///< the user list file as it was read, for the rewrite

  int32_t last_REC = 0;   ///< m_number of the message directory's header record
  int32_t count_REC = 0;  ///< the number of records of the message directory
  uint32_t mess_POINT = 0;
  int16_t date_FOUND = 0;  ///< 1 once the scan has met today's run

  dos::Day today;     ///< the times of today's local date
  mess_RECORD rec;    ///< a record read whole: the header record
  MessageDir IN;      ///< the message directory, open for the scan

  explicit RunState(int console_fd = 1) : ListingState(console_fd) {}
};

/// The house form of an error message: "\r\n \xFE" "Error: " text "\r\n",
/// also sent to the system log with the call, for the sysop.
void print_error(RunState& rs, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// The user list file's error, after the closing line: the house form with a BEL.
void print_write_error(RunState& rs, const std::string& path);
