// The command file qv715.cmd: its first two lines, and a third if there is
// one, joined without their line ends, are the command text.
#ifndef QV715_DRIVER_COMMAND_FILE_H
#define QV715_DRIVER_COMMAND_FILE_H

#include "link/driver_services.h"  // comand_cmd and timeout, defined here

extern const char COMMAND_FILE_NAME[];

// The command file's handle; stays open until the process ends.
extern int arquivo_leitura;

// Reads the command text and sets timeout: 1 when done, 0 when the file
// holds fewer than two lines.  A file that cannot be opened or used ends the
// run with status "03".
int le_cmd();

#endif
