#pragma once
// The statements administrators type or ask for (the inspector's and the data questions') run
// on the request's own worker until they end or time out. They share a small number of slots,
// so that however many are sent at once the till's requests always find free workers; a
// statement that finds none is refused at once.
#include <atomic>
#include <string_view>

namespace pos::domain {

inline constexpr int kReadingQuerySlots = 2;
inline constexpr std::string_view kReadingQueryBusy =
    "Hay otra consulta en curso; intente en unos segundos";

class QuerySlots {
 public:
  explicit QuerySlots(int slots) : free_(slots) {}

  // Holds one slot while it lives; empty when none was free.
  class Slot {
   public:
    Slot() = default;
    explicit Slot(QuerySlots* owner) : owner_(owner) {}
    Slot(Slot&& o) noexcept : owner_(o.owner_) { o.owner_ = nullptr; }
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (owner_) owner_->free_.fetch_add(1);
    }
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    QuerySlots* owner_ = nullptr;
  };

  Slot TryTake() {
    int free = free_.load();
    while (free > 0) {
      if (free_.compare_exchange_weak(free, free - 1)) return Slot(this);
    }
    return Slot();
  }

 private:
  std::atomic<int> free_;
};

// The slots every inspector and data-question statement of the process shares.
inline QuerySlots& ReadingQuerySlots() {
  static QuerySlots slots(kReadingQuerySlots);
  return slots;
}

}  // namespace pos::domain
