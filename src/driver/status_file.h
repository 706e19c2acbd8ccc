// The status file qv715.sts: the only channel that tells the host how a run
// ended.  Two lines, each ended by CR LF: the status code and the status text.
#ifndef QV715_DRIVER_STATUS_FILE_H
#define QV715_DRIVER_STATUS_FILE_H

#include "link/driver_services.h"  // escreve_sts, defined here

extern const char STATUS_FILE_NAME[];

// The status file's handle, open only inside escreve_sts.
extern int arquivo_escrita;

#endif
