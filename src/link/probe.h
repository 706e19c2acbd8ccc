#ifndef QV715_LINK_PROBE_H
#define QV715_LINK_PROBE_H

// 1 when a working UART answers at com[port - 1], 0 when none does.
int biosfetchcom();

#endif
