// COMTABLE n hide|init|read file: plays the PC whose BIOS does not list
// COMn's UART in its table of COM base addresses at 0040:0000.
//   hide   clears COMn's entry there and sets its UART to divisor 6
//          (19200 baud), a speed the driver must not keep;
//   init   calls the platform's serial port initialise for COMn (9600 8N1);
//   read   writes COMn's divisor and line control, in decimal, to `file`.
#include "hw/uart_regs.h"
#include "hw/com_ports.h"
#include "platform/dos/far_memory.h"
#include "platform/pc.h"
#include "decimal.h"

static const uint16_t BIOS_COM_TABLE = 0x0000;

static void set_divisor(uint16_t base, uint8_t low, uint8_t lcr)
{
    pc::outportb(static_cast<uint16_t>(base + UART_LCR), UART_LCR_DLAB);
    pc::outportb(static_cast<uint16_t>(base + UART_DLL), low);
    pc::outportb(static_cast<uint16_t>(base + UART_DLM), 0);
    pc::outportb(static_cast<uint16_t>(base + UART_LCR), lcr);
}

int main(int argc, char** argv)
{
    if (argc < 3 || argv[1][0] < '1' || argv[1][0] > '4')
        return 1;
    const int index = argv[1][0] - '1';
    const uint16_t base = pc::COM_PORT_BASE[index];
    switch (argv[2][0]) {
    case 'h':
        dos::far_write8(dos::BIOS_DATA_SEGMENT, static_cast<uint16_t>(BIOS_COM_TABLE + 2 * index), 0);
        dos::far_write8(dos::BIOS_DATA_SEGMENT, static_cast<uint16_t>(BIOS_COM_TABLE + 2 * index + 1), 0);
        set_divisor(base, 6, 0x03);
        return 0;
    case 'i':
        pc::bioscom(0, 0xE3, index);
        return 0;
    case 'r': {
        if (argc != 4)
            return 1;
        const uint8_t lcr = pc::inportb(static_cast<uint16_t>(base + UART_LCR));
        pc::outportb(static_cast<uint16_t>(base + UART_LCR), static_cast<uint8_t>(lcr | UART_LCR_DLAB));
        const uint32_t values[] = {pc::inportb(static_cast<uint16_t>(base + UART_DLL)),
                                   pc::inportb(static_cast<uint16_t>(base + UART_DLM)), lcr};
        pc::outportb(static_cast<uint16_t>(base + UART_LCR), lcr);
        return write_decimal_line(argv[3], values, 3);
    }
    }
    return 1;
}
