#ifndef QV715_LINK_TRANSMIT_H
#define QV715_LINK_TRANSMIT_H

// Sends the command frame of comand_cmd with interrupts disabled; returns
// once the UART holds the last byte, or ends the run with "03".
void tx_cod();

#endif
