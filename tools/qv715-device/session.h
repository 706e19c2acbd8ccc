// One connection: reads what the driver sends, traces it, finds command
// frames and plays the answer to each (the command line's, or the one a
// script's rule chooses), until either side closes or a stop signal comes.
#ifndef QV715_DEVICE_SESSION_H
#define QV715_DEVICE_SESSION_H

#include <deque>
#include <memory>
#include <string>

#include "answer_plan.h"
#include "command_frame.h"
#include "device_options.h"
#include "device_script.h"
#include "os.h"
#include "platform/nullmodem/nullmodem.h"
#include "rfc2217_server.h"
#include "trace_log.h"

namespace device {

class Session {
public:
    // `script` may be null: every frame then gets the command line's answer.
    Session(os::Socket socket, const DeviceOptions& options, Script* script, TraceLog& trace);
    ~Session();

    // Serves the connection until it closes.
    void run();
    // Whether a stop request ended it (and the trace says so).
    bool stopped() const { return stopped_; }

private:
    bool receive();  // false once the peer has closed
    void take_frame(const CommandFrame& frame, Clock::time_point now);
    // `stopped`: a stop signal came while the rules were tried.
    const DeviceOptions& choose_answer(const CommandFrame& frame, Clock::time_point now, bool& stopped);
    bool play_due_steps();  // false once the device has closed
    // Sends `wire` and traces what `played_` holds; false once closed.
    bool send_played(std::string& wire, Clock::time_point now);
    void check_stalled_frame();
    bool send(const std::string& wire);
    void close_socket();
    void read_before_close();  // after a failed send
    void stop();               // a stop request ends the connection, traced
    // The client's bytes as events, and the answers due, by the protocol in
    // use; false when the client broke the protocol.
    bool decode(const uint8_t* bytes, size_t count, std::vector<ClientEvent>& events, std::string& answers);
    // The device's side of the wire, by the protocol in use.
    void wire_data(std::string& wire, uint8_t byte);
    // False when the client's mask hid the change.
    bool wire_lines(std::string& wire, bool up);
    void wire_break(std::string& wire);
    void trace_played(Clock::time_point when, const Step& step, bool shown);
    // --loopback: the plug's answer to one event (loopback_plug.cpp).
    void play_plug(const ClientEvent& event, std::string& wire, std::deque<std::string>& events);

    os::Socket socket_;
    const DeviceOptions& options_;
    Script* script_;
    TraceLog& trace_;
    nullmodem::Decoder decoder_;
    std::unique_ptr<Rfc2217Server> rfc2217_;  // null: the null-modem protocol
    FrameRecognizer recognizer_;
    AnswerQueue answers_;
    // The steps of one write, traced once it has gone out; a compact record
    // each, since a reply without pacing is one write of up to 64 KiB.
    struct Played {
        Step::Kind kind;
        uint8_t byte;
        bool shown;  // not hidden by the client's mask
        size_t reply_index;
    };
    std::vector<Played> played_;
    bool stopped_ = false;
    bool draining_ = false;
    bool lines_up_ = false;  // CTS and DSR as last sent
    // When an open frame may be given up for want of bytes; only armed by a
    // data byte, so a frame that cannot be cut yet is not tried again idly.
    bool stall_armed_ = false;
    Clock::time_point stall_at_;
    // The client's last bytes or the device's last step, whichever is
    // later: a client quiet since then while nothing is due is let go.
    Clock::time_point active_at_;
    bool idle_limited() const { return options_.idle_timeout_s > 0 && answers_.empty(); }
    Clock::time_point idle_at() const;
    // When the wait for the client must end: the next step, the stalled
    // frame's or the idle limit; time_point::max() for no limit.
    Clock::time_point next_wake() const;
    void let_go(const std::string& why);  // the device closes, traced
};

}  // namespace device

#endif
