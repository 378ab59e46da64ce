// The publisher's offers (transport_publish.cpp): one out at a time, and one more once it is
// answered when something changed while it was out, since its answer does not cover that.
#pragma once

#include <cstdint>
#include <utility>

namespace talvenne::room {

class Negotiation {
 public:
  // Whether the publisher has been offered (its data channels then go out with it).
  bool offered() const { return state_ != State::NotOffered; }
  // An offer is wanted: true when it goes out now, false when one is out already (another then
  // follows its answer).
  bool want() {
    if (state_ == State::Offering || state_ == State::OfferingAgain) {
      state_ = State::OfferingAgain;
      return false;
    }
    state_ = State::Offering;
    return true;
  }
  // The offer out was answered: true when another must go out now.
  bool answered() {
    if (state_ == State::NotOffered) return false;
    const bool again = state_ == State::OfferingAgain;
    state_ = State::Settled;
    return again;
  }
  // The offer could not be made; the next want makes a new one, which covers everything.
  void failed() { state_ = State::Settled; }
  // The next offer restarts ICE (also when one is out now: the one after its answer does).
  void restart_ice() { restart_ = true; }
  // Whether the offer going out now restarts ICE.
  bool take_restart() { return std::exchange(restart_, false); }
  // The id of the next offer out.
  std::uint32_t next_id() { return ++offer_id_; }
  std::uint32_t last_id() const { return offer_id_; }

 private:
  enum class State { NotOffered, Offering, OfferingAgain, Settled } state_ = State::NotOffered;
  std::uint32_t offer_id_ = 0;
  bool restart_ = false;
};

}  // namespace talvenne::room
