#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace tarnwick {

// Costly objects (decoders, parsers, buffers) kept between calls and lent to
// one caller at a time, whatever thread it runs on; as many exist as were
// ever in use at once. This stands where a `thread_local` with a destructor
// would: MinGW's GCC frees the storage of such a variable at thread exit
// before its destructor has run (the two run as thread-key destructors in
// no set order), so the destructor works on freed memory and the program
// crashes now and then as a thread ends.
//
// `Owner` is a movable owning pointer (std::unique_ptr); a lent one may be
// empty, and the borrower fills it.
template <class Owner> class KeptObjects {
public:
  class Lease {
  public:
    Lease(KeptObjects& kept, Owner owner) : kept_(&kept), owner_(std::move(owner)) {}
    Lease(Lease&& other) noexcept : kept_(other.kept_), owner_(std::move(other.owner_)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (owner_) kept_->give_back(std::move(owner_));
    }
    Owner& operator*() { return owner_; }
    Owner* operator->() { return &owner_; }

  private:
    KeptObjects* kept_;
    Owner owner_;
  };

  Lease take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return Lease(*this, Owner());
    Owner owner = std::move(free_.back());
    free_.pop_back();
    return Lease(*this, std::move(owner));
  }

private:
  void give_back(Owner owner) {
    std::lock_guard lock(mutex_);
    // Without room the object is freed instead of kept.
    try {
      free_.push_back(std::move(owner));
    } catch (...) {}
  }

  std::mutex mutex_;
  std::vector<Owner> free_;
};

} // namespace tarnwick
