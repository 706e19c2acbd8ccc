/*
 * Tracks each option's state separately for our side and the peer's, and appends the bytes due to
 * the caller's `out` string, which the caller must send. Requests move an option to WantYes;
 * receive() picks the side and the pair of answer verbs, and take() then settles the state.
 * Answers and repeated refusals draw on one budget for the connection, while our own requests do
 * not.
 */
#include "platform/telnet/negotiation.h"

#include "platform/telnet/telnet.h"

namespace telnet {

Negotiation::Negotiation(std::initializer_list<uint8_t> local, std::initializer_list<uint8_t> remote)
{
    // This only permits an option; nothing is sent until a request is made or the peer asks.
    for (uint8_t option : local)
        local_[option].accepted = true;
    for (uint8_t option : remote)
        remote_[option].accepted = true;
}

void Negotiation::request_local(uint8_t option, std::string& out)
{
    if (local_[option].state != State::No)
        return;
    local_[option].state = State::WantYes;
    append_negotiation(out, WILL, option);
}

void Negotiation::request_remote(uint8_t option, std::string& out)
{
    if (remote_[option].state != State::No)
        return;
    remote_[option].state = State::WantYes;
    append_negotiation(out, DO, option);
}

bool Negotiation::spend()
{
    // The 256th answer still goes out; the 257th attempt returns false and appends nothing.
    if (answers_left_ == 0)
        return false;
    --answers_left_;
    return true;
}

bool Negotiation::answer(uint8_t verb, uint8_t option, std::string& out)
{
    if (!spend())
        return false;
    append_negotiation(out, verb, option);
    return true;
}

bool Negotiation::take(Side& side, bool enable, uint8_t yes, uint8_t no, uint8_t option, std::string& out)
{
    if (enable) {
        switch (side.state) {
        case State::Yes:
            return true;  // already so: no answer, or the two ends would loop
        case State::WantYes:
            side.state = State::Yes;  // the answer to our request
            return true;
        case State::No:
            // The peer asked first, so agreeing enables the option at once, with no further
            // confirmation to wait for.
            if (side.accepted) {
                side.state = State::Yes;
                return answer(yes, option, out);
            }
            if (side.answered_no)
                return spend();  // said once; a repeat only costs budget
            side.answered_no = true;
            return answer(no, option, out);
        }
    }
    switch (side.state) {
    case State::No:
        return true;
    // The peer's no is itself the answer to our request, so nothing is sent back. With the state
    // at No again, a later request can go out.
    case State::WantYes:
        side.state = State::No;
        side.refused = true;
        return true;
    case State::Yes:
        side.state = State::No;
        return answer(no, option, out);
    }
    return true;
}

bool Negotiation::receive(uint8_t verb, uint8_t option, std::string& out)
{
    // WILL and WONT speak of the peer's side and are answered with DO or DONT; DO and DONT speak
    // of ours.
    switch (verb) {
    case WILL:
        return take(remote_[option], true, DO, DONT, option, out);
    case WONT:
        return take(remote_[option], false, DO, DONT, option, out);
    case DO:
        return take(local_[option], true, WILL, WONT, option, out);
    case DONT:
        return take(local_[option], false, WILL, WONT, option, out);
    default:
        return true;
    }
}

}  // namespace telnet
