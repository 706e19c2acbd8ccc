#ifndef QV715_LINK_RECEIVE_H
#define QV715_LINK_RECEIVE_H

// Receives the acknowledge byte, CTS and the reply frame with interrupts
// disabled, then writes "00" and the reply data; ends the run with "03" on
// any failure.
void rx_cod();

#endif
