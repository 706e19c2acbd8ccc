// What one run of the driver left in its folder, read back for `qv715 try`:
// the status file's code and reply data, and the exchange log's cause.
#ifndef QV715_KIT_EXCHANGE_RESULT_H
#define QV715_KIT_EXCHANGE_RESULT_H

#include <string>

namespace kit {

struct StatusFile {
    bool valid = false;  // two lines, each ended by CR LF
    std::string code;    // "00", "01", "03", "11"
    std::string data;    // for "00": the reply data, each CR LF of the file back to LF
};

StatusFile parse_status_file(const std::string& bytes);

// The log's first cause, with the first "line:" reason in brackets after it
// when the log gives one; the reason alone when there is no cause; "" when
// the log names neither.
std::string log_cause(const std::string& log_text);

// The exit status of `qv715 try` for a status code: 0 for "00", 3 for
// "03", 11 for "11", 1 for "01" (and anything else).
int try_exit_status(const std::string& code);

}  // namespace kit

#endif
