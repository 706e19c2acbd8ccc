// The status file qv715.sts: the only channel that tells the host how a run
// ended.  Two lines, each ended by CR LF: the status code and the status text.
#ifndef QV715_DRIVER_STATUS_FILE_H
#define QV715_DRIVER_STATUS_FILE_H

extern const char STATUS_FILE_NAME[];

// The status file's handle, open only inside escreve_sts.
extern int arquivo_escrita;

// Replaces the status file with `comando1` and `comando2`, each written up
// to its first NUL byte, LF written as CR LF, each followed by CR LF.
// Returns to its caller whatever happens.
void escreve_sts(const char* comando1, const char* comando2);

#endif
