// Telnet option negotiation for one connection, loop-free after RFC 1143:
// each option has a state on our side (WILL) and on the peer's (DO), and a
// request for a state an option is already in is never answered.
//
// Only the options given as accepted are ever enabled; every other request
// is refused once.  A peer that repeats a refused request, or one that keeps
// turning an option on and off, runs the answer budget down, and the
// connection is then the peer's fault: a peer that never reads must not make
// the answers pile up without end.
#ifndef QV715_PLATFORM_TELNET_NEGOTIATION_H
#define QV715_PLATFORM_TELNET_NEGOTIATION_H

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace telnet {

class Negotiation {
public:
    // The most answers one connection gets; a sane peer needs a handful.
    static constexpr unsigned ANSWER_BUDGET = 256;

    // The options we enable on our side and those we let the peer enable.
    Negotiation(std::initializer_list<uint8_t> local, std::initializer_list<uint8_t> remote);

    // Asks to enable an option on our side (WILL) or on the peer's (DO),
    // unless it is enabled or asked for already.
    void request_local(uint8_t option, std::string& out);
    void request_remote(uint8_t option, std::string& out);

    // A WILL, WONT, DO or DONT from the peer; appends the answer due, if any.
    // False once the peer has used up the answer budget.
    bool receive(uint8_t verb, uint8_t option, std::string& out);

    bool local_enabled(uint8_t option) const { return local_[option].state == State::Yes; }
    bool remote_enabled(uint8_t option) const { return remote_[option].state == State::Yes; }
    // The peer said no to a request of ours.
    bool local_refused(uint8_t option) const { return local_[option].refused; }

private:
    enum class State : uint8_t {
        No,
        WantYes,
        Yes
    };
    struct Side {
        State state = State::No;
        bool accepted = false;
        bool refused = false;      // our request was turned down
        bool answered_no = false;  // we have refused the peer once
    };

    // `enable`: the peer's WILL or DO; `yes`/`no`: our answers for this side.
    bool take(Side& side, bool enable, uint8_t yes, uint8_t no, uint8_t option, std::string& out);
    bool answer(uint8_t verb, uint8_t option, std::string& out);
    bool spend();

    Side local_[256];
    Side remote_[256];
    unsigned answers_left_ = ANSWER_BUDGET;
};

}  // namespace telnet

#endif
