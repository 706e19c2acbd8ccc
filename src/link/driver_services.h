// What the serial link takes from the program that runs it.  The link reads
// the command text and the reply time limit and writes the status of the
// step it owns ("11" from start_com, "03" from exchange_abort, "00" from
// rx_cod); the exchange log keeps clear of the files' names.  The driver
// defines all of it (driver/command_file.cpp, driver/status_file.cpp), so
// the link needs no driver header.
#ifndef QV715_LINK_DRIVER_SERVICES_H
#define QV715_LINK_DRIVER_SERVICES_H

#include <stdint.h>

const int COMMAND_BUFFER_SIZE = 300;  // 299 characters and a zero

// The command text, zero-terminated; never holds a zero byte.
extern uint8_t comand_cmd[COMMAND_BUFFER_SIZE];
// Seconds allowed for CTS, for the reply's STX and for each trailer byte.
extern int timeout;

// The names of the command file and of the status file, in the current
// directory.
extern const char COMMAND_FILE_NAME[];
extern const char STATUS_FILE_NAME[];

// Replaces the status file with `comando1` and `comando2`, each written up
// to its first NUL byte, LF written as CR LF, each followed by CR LF.
// Returns to its caller whatever happens.
void escreve_sts(const char* comando1, const char* comando2);

#endif
