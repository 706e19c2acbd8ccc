#include "session.h"

#include "platform/telnet/com_port_option.h"

#include "os.h"

#include <cstdio>

namespace device {

namespace {

std::string driver_lines(uint8_t control)
{
    std::string text = "> lines DTR=";
    text += (control & nullmodem::CONTROL_DTR) ? '1' : '0';
    text += " RTS=";
    text += (control & nullmodem::CONTROL_RTS) ? '1' : '0';
    text += " BRK=";
    text += (control & nullmodem::CONTROL_BREAK) ? '1' : '0';
    return text;
}

// A wait longer than this lets the trace be written out first.
const Clock::duration QUIET_WAIT = std::chrono::milliseconds(20);

Clock::duration from_seconds(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// "60 s", "0.5 s": a limit as it was given.
std::string seconds_text(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

void append(std::string& wire, const nullmodem::Piece& piece) { wire.append(piece.begin(), piece.end()); }

// The driver sets both CTS and DSR from every control byte, so each one
// carries the two lines, which the device raises and lowers together.
nullmodem::Piece lines_piece(bool up, bool brk)
{
    return nullmodem::control_piece(nullmodem::DeviceLines{up, up, brk});
}

}  // namespace

Session::Session(os::Socket socket, const DeviceOptions& options, Script* script, TraceLog& trace)
    : socket_(socket), options_(options), script_(script), trace_(trace), active_at_(Clock::now())
{
    if (options_.protocol == Protocol::Rfc2217)
        rfc2217_ = std::make_unique<Rfc2217Server>();
}

Session::~Session() { close_socket(); }

void Session::close_socket()
{
    if (socket_ != os::NO_SOCKET)
        os::close_socket(socket_);
    socket_ = os::NO_SOCKET;
}

void Session::run()
{
    if (rfc2217_) {
        std::string greeting;
        rfc2217_->greet(greeting);
        if (!send(greeting))
            return;
    }
    if (options_.cts_mode == CtsMode::Early) {
        std::string wire;
        const bool shown = wire_lines(wire, true);
        if (!send(wire))
            return;
        trace_played(Clock::now(), Step{Step::RaiseLines, {}}, shown);
    }
    for (;;) {
        check_stalled_frame();
        if (socket_ == os::NO_SOCKET || !play_due_steps())
            return;
        if (idle_limited() && Clock::now() >= idle_at()) {
            let_go("nothing from the client for " + seconds_text(options_.idle_timeout_s));
            return;
        }
        const Clock::time_point wake = next_wake();
        const bool timed = wake != Clock::time_point::max();
        // Written out whenever the device waits with nothing due soon, so
        // that a reader of the trace sees the exchange so far (a test that
        // waits for the frame while the answer is held back, say), while the
        // short waits between paced reply bytes write nothing.
        if (!timed || wake - Clock::now() > QUIET_WAIT)
            trace_.flush();
        os::Wait waited = os::wait_for(socket_, false, timed ? &wake : nullptr);
        if (waited == os::Wait::Stopped) {
            stop();
            return;
        }
        if (waited == os::Wait::Failed)
            return;
        if (waited == os::Wait::Ready && !receive())
            return;
    }
}

bool Session::receive()
{
    uint8_t buffer[4096];
    long count = os::receive_some(socket_, buffer, sizeof buffer);
    if (count == os::WOULD_BLOCK)
        return true;
    Clock::time_point now = Clock::now();
    active_at_ = now;
    if (count <= 0) {
        trace_.write(now, "closed by peer");
        close_socket();
        return false;
    }
    std::vector<ClientEvent> events;
    std::string answers;
    const bool understood = decode(buffer, static_cast<size_t>(count), events, answers);
    std::deque<CommandFrame> frames;
    std::string plug_wire;
    std::deque<std::string> plug_events;
    for (const ClientEvent& event : events) {
        if (event.kind == ClientEvent::Note) {
            trace_.write(now, "> " + event.note);
            continue;
        }
        if (event.kind == ClientEvent::Lines) {
            trace_.write(now, driver_lines(event.value));
            if (options_.loopback)
                play_plug(event, plug_wire, plug_events);
            continue;
        }
        trace_.write(now, "> " + hex_byte(event.value));
        if (options_.loopback) {
            play_plug(event, plug_wire, plug_events);
            continue;
        }
        recognizer_.feed(event.value, frames);
        if (recognizer_.dropped())
            trace_.write(now,
                         "frame dropped: " + std::to_string(recognizer_.dropped()) + " bytes with no ETX");
        stall_armed_ = recognizer_.open() && options_.frame_idle_ms > 0;
        stall_at_ = now +
            std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double, std::milli>(options_.frame_idle_ms));
        while (!frames.empty()) {
            take_frame(frames.front(), now);
            frames.pop_front();
            if (socket_ == os::NO_SOCKET)
                return false;
            // A client that streams frames keeps this loop busy: a stop
            // must not wait for the end of the stream.
            if (os::stop_requested()) {
                stop();
                return false;
            }
        }
    }
    if (!plug_wire.empty()) {
        if (!send(plug_wire))
            return false;
        for (const std::string& event : plug_events)
            trace_.write(now, event);
    }
    // What the client asked is answered once its events are traced, so that
    // a client that closes at once still leaves them all in the trace.
    if (!answers.empty() && !send(answers))
        return false;
    if (!understood) {
        trace_.write(now, "protocol fault by peer");
        close_socket();
        return false;
    }
    return true;
}

void Session::check_stalled_frame()
{
    if (!stall_armed_ || Clock::now() < stall_at_)
        return;
    stall_armed_ = false;
    std::deque<CommandFrame> frames;
    recognizer_.give_up(frames);
    Clock::time_point now = Clock::now();
    while (!frames.empty() && socket_ != os::NO_SOCKET) {
        take_frame(frames.front(), now);
        frames.pop_front();
    }
}

void Session::take_frame(const CommandFrame& frame, Clock::time_point now)
{
    std::string line = "frame " + hex_list(frame.bytes);
    if (frame.checksum_ok) {
        line += " checksum ok";
    } else {
        line += " checksum bad, expected " + hex_byte(static_cast<uint8_t>(frame.expected_sum >> 8)) + " " +
            hex_byte(static_cast<uint8_t>(frame.expected_sum & 0xFF));
    }
    trace_.write(now, line);
    if (!frame.checksum_ok && options_.bad_checksum == BadChecksum::Silent) {
        if (options_.drop_at == DropPoint::Frame) {
            close_socket();
            trace_.write(Clock::now(), "closed by device (" + drop_point_name(options_) + ")");
            return;
        }
        trace_.write(now, "no answer (bad checksum)");
        return;
    }
    // A client that sends frames faster than they are answered gets a few
    // answered in turn and the rest dropped, so that what the device keeps
    // stays small whatever the client sends.  No rule is counted for them.
    if (answers_.full()) {
        trace_.write(now,
                     "no answer (" + std::to_string(AnswerQueue::MAX_WAITING) + " answers already waiting)");
        return;
    }
    bool stopped = false;
    const DeviceOptions& answer = choose_answer(frame, now, stopped);
    if (stopped) {
        stop();
        return;
    }
    if (answer.drop_at == DropPoint::Frame) {
        close_socket();
        trace_.write(Clock::now(), "closed by device (" + drop_point_name(answer) + ")");
        return;
    }
    answers_.add(answer, now);
}

const DeviceOptions& Session::choose_answer(const CommandFrame& frame, Clock::time_point now, bool& stopped)
{
    if (!script_)
        return options_;
    // STX, the text, ETX and two checksum bytes.
    std::string text(frame.bytes.begin() + 1, frame.bytes.end() - 3);
    const ScriptRule* rule = script_->choose(text, os::stop_requested, stopped);
    if (stopped)
        return options_;
    if (!rule) {
        trace_.write(now, "answer: command line (no rule matched)");
        return options_;
    }
    trace_.write(now,
                 "answer: rule " + std::to_string(script_->number_of(*rule)) + " (line " +
                     std::to_string(rule->line) + ")");
    return rule->answer;
}

bool Session::play_due_steps()
{
    // Steps due together go out in one write, up to the end of an answer:
    // with no pacing a whole reply frame is one piece, and an escaped 0xFF
    // is never split.
    std::string wire;
    played_.clear();
    Clock::time_point now = Clock::now();
    while (!answers_.empty() && answers_.next().at <= now) {
        const Step step = answers_.next();
        const bool answer_ended = answers_.advance();
        bool shown = true;
        switch (step.kind) {
        case Step::Data:
            wire_data(wire, step.byte);
            break;
        case Step::RaiseLines:
        case Step::LowerLines:
            shown = wire_lines(wire, step.kind == Step::RaiseLines);
            break;
        case Step::Break:
            wire_break(wire);
            break;
        case Step::LineError:
            shown = rfc2217_ && rfc2217_->append_line_state(wire, step.byte);
            break;
        case Step::Drop:
            if (!send_played(wire, now))
                return false;
            close_socket();
            trace_.write(Clock::now(), "closed by device (" + drop_point_name(*step.answer) + ")");
            return false;
        }
        played_.push_back(Played{step.kind, step.byte, shown, step.reply_index});
        if (answer_ended && !send_played(wire, now))
            return false;
    }
    return send_played(wire, now);
}

bool Session::send_played(std::string& wire, Clock::time_point now)
{
    if (!wire.empty() && !send(wire))
        return false;
    if (!played_.empty())
        active_at_ = Clock::now();
    for (const Played& p : played_)
        trace_played(now, Step{p.kind, now, p.byte, nullptr, p.reply_index}, p.shown);
    wire.clear();
    played_.clear();
    return true;
}

void Session::trace_played(Clock::time_point when, const Step& step, bool shown)
{
    const std::string masked = shown ? "" : " (masked)";
    // The driver's log counts reply bytes from 1, the STX; the options from 0.
    const std::string in_log = "reply byte " + std::to_string(step.reply_index + 1) + " in the driver's log";
    switch (step.kind) {
    case Step::Data:
        trace_.write(when, "< " + hex_byte(step.byte));
        break;
    case Step::RaiseLines:
        trace_.write(when, "< lines CTS=1 DSR=1" + masked);
        break;
    case Step::LowerLines:
        trace_.write(when, "< lines CTS=0 DSR=0" + masked);
        break;
    case Step::Break:
        trace_.write(when, "< break");
        trace_.write(when, "break at reply byte " + std::to_string(step.reply_index) + ": " + in_log);
        break;
    case Step::LineError:
        trace_.write(when, "< line-error " + hex_byte(step.byte) + masked);
        trace_.write(when,
                     "line error before reply byte " + std::to_string(step.reply_index) + ": " + in_log);
        break;
    case Step::Drop:
        break;
    }
}

// --- The protocol switch ------------------------------------------------------

bool Session::decode(const uint8_t* bytes, size_t count, std::vector<ClientEvent>& events,
                     std::string& answers)
{
    if (rfc2217_)
        return rfc2217_->take(bytes, count, events, answers);
    for (size_t i = 0; i < count; ++i) {
        nullmodem::Event event;
        if (decoder_.feed(bytes[i], event))
            events.push_back(
                ClientEvent{event.is_control ? ClientEvent::Lines : ClientEvent::Data, event.value, {}});
    }
    return true;
}

void Session::wire_data(std::string& wire, uint8_t byte)
{
    if (rfc2217_)
        rfc2217_->append_data(wire, byte);
    else
        append(wire, nullmodem::data_piece(byte));
}

bool Session::wire_lines(std::string& wire, bool up)
{
    lines_up_ = up;
    if (rfc2217_)
        return rfc2217_->append_modem_state(wire, up, up);
    append(wire, lines_piece(up, false));
    return true;
}

void Session::wire_break(std::string& wire)
{
    if (rfc2217_) {
        // As a serial port reads one: the break's NUL, reported ahead of it.
        rfc2217_->append_line_state(wire, com_port::LINESTATE_BREAK);
        rfc2217_->append_data(wire, 0x00);
        return;
    }
    // The peer takes CTS and DSR from this byte too, so it repeats their
    // present state.
    append(wire, lines_piece(lines_up_, true));
}

bool Session::send(const std::string& wire)
{
    size_t done = 0;
    // Timed from the last byte the client took.
    Clock::time_point give_up = Clock::now() + from_seconds(options_.send_timeout_s);
    const bool limited = options_.send_timeout_s > 0;
    while (done < wire.size()) {
        long count = os::send_some(socket_, wire.data() + done, wire.size() - done);
        if (count == os::WOULD_BLOCK) {
            // A client that does not read must not hold off a stop, nor the
            // clients behind it for ever.
            trace_.flush();
            os::Wait waited = os::wait_for(socket_, true, limited ? &give_up : nullptr);
            if (waited == os::Wait::Stopped) {
                stop();
                return false;
            }
            if (waited == os::Wait::TimedOut) {
                let_go("the client took nothing sent for " + seconds_text(options_.send_timeout_s));
                return false;
            }
            if (waited == os::Wait::Ready)
                continue;
        }
        if (count <= 0) {
            read_before_close();
            if (socket_ != os::NO_SOCKET) {
                trace_.write(Clock::now(), "closed by peer");
                close_socket();
            }
            return false;
        }
        done += static_cast<size_t>(count);
        give_up = Clock::now() + from_seconds(options_.send_timeout_s);
    }
    return true;
}

Clock::time_point Session::next_wake() const
{
    Clock::time_point wake = Clock::time_point::max();
    if (!answers_.empty())
        wake = answers_.next().at;
    else if (idle_limited())
        wake = idle_at();
    if (stall_armed_ && stall_at_ < wake)
        wake = stall_at_;
    return wake;
}

Clock::time_point Session::idle_at() const { return active_at_ + from_seconds(options_.idle_timeout_s); }

void Session::let_go(const std::string& why)
{
    close_socket();
    trace_.write(Clock::now(), "closed by device (" + why + ")");
}

void Session::read_before_close()
{
    // The peer closed while the device was sending: what it sent before its
    // close (the driver's last line changes, as a rule) is still to be read,
    // and belongs in the trace before the close.  Only what is there now.
    if (draining_)
        return;
    draining_ = true;
    Clock::time_point now = Clock::now();
    while (socket_ != os::NO_SOCKET && os::wait_for(socket_, false, &now) == os::Wait::Ready && receive()) {
    }
}

void Session::stop()
{
    trace_.write(Clock::now(), "stopped by signal");
    stopped_ = true;
    close_socket();
}

}  // namespace device
