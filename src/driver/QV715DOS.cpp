// QV715DOS: passes one command to the QV715 device and brings back its answer.
//
//   QV715DOS n    port run on COMn (n = 1 to 4): qv715.cmd in, qv715.sts out
//   QV715DOS /?   the about box
//
// The exit status is 0 on every path; the status file tells the outcome.
#include "driver/about_screen.h"
#include "driver/command_file.h"
#include "driver/status_file.h"
#include "link/exchange_log.h"
#include "link/receive.h"
#include "link/serial_port.h"
#include "link/transmit.h"
#include "link/uart_access.h"
#include "platform/pc.h"

static int same_text(const char* a, const char* b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The log, when there is one, goes out last, after the port is stopped.
[[noreturn]] static void end_run()
{
    log_finish();
    pc::process_exit(0);
}

void programa_principal()
{
    log_event(LOG_PORT, static_cast<uint16_t>(com[port - 1]), static_cast<uint8_t>(port));
    if (!le_cmd()) {
        // Fewer than two lines.  Saying nothing would leave an earlier run's
        // status in place, to be taken for this run's outcome.
        escreve_sts("03", " ");
        return;
    }
    start_com();
    tx_cod();
    rx_cod();
    stop_com();
}

int main(int argc, char** argv)
{
    log_start(argc, argv);
    if (argc != 2) {
        escreve_sts("01", " ");
        end_run();
    }
    static const char* const port_names[] = {"1", "2", "3", "4"};
    for (int n = 0; n < 4; ++n) {
        if (same_text(argv[1], port_names[n])) {
            port = n + 1;
            programa_principal();
            end_run();
        }
    }
    if (same_text(argv[1], "/?") || same_text(argv[1], "?")) {
        interrogacao1();
        end_run();
    }
    escreve_sts("01", " ");
    end_run();
}
