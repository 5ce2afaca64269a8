#pragma once
// The single money type: a signed count of hundredths of a Chilean peso (1.200 pesos is 120000).
#include <cstdint>
#include <optional>
#include <string>

namespace pos::money {

class Amount {
 public:
  constexpr Amount() = default;
  constexpr explicit Amount(int64_t hundredths) : v_(hundredths) {}
  static constexpr Amount FromPesos(int64_t pesos) { return Amount(pesos * 100); }

  constexpr int64_t Value() const { return v_; }
  double ToFloat() const { return static_cast<double>(v_) / 100.0; }
  // Whole pesos with the hundredths dropped (what outside services receive).
  constexpr int64_t Pesos() const { return v_ / 100; }

  constexpr Amount Add(Amount o) const { return Amount(v_ + o.v_); }
  constexpr Amount Sub(Amount o) const { return Amount(v_ - o.v_); }
  constexpr Amount Mul(int64_t n) const { return Amount(v_ * n); }
  // A whole-percent share, computed in double precision and rounded half away from zero.
  Amount MulPercent(int64_t percent) const;

  // Overflow-checked forms, for arithmetic on values that come from outside.
  std::optional<Amount> CheckedAdd(Amount o) const;
  std::optional<Amount> CheckedSub(Amount o) const;
  std::optional<Amount> CheckedMul(int64_t n) const;

  constexpr bool IsZero() const { return v_ == 0; }
  constexpr bool IsPositive() const { return v_ > 0; }
  constexpr bool IsNegative() const { return v_ < 0; }

  // "1200.50", "-0.05": the generic printed form.
  std::string String() const;
  // "$1.200", "-$50": the form shown to people.
  std::string CLPString() const;

  constexpr auto operator<=>(const Amount&) const = default;
  constexpr Amount operator+(Amount o) const { return Add(o); }
  constexpr Amount operator-(Amount o) const { return Sub(o); }
  constexpr Amount operator-() const { return Amount(-v_); }
  constexpr Amount& operator+=(Amount o) {
    v_ += o.v_;
    return *this;
  }
  constexpr Amount& operator-=(Amount o) {
    v_ -= o.v_;
    return *this;
  }

 private:
  int64_t v_ = 0;
};

// Rounds half away from zero to an integer (2.5 -> 3, -2.5 -> -3).
int64_t RoundHalfAwayFromZero(double x);

// `amount` rounded to the nearest whole peso, halves away from zero (150 -> 200, -150 -> -200);
// at the very ends of the range, where that peso does not fit, the one towards zero.
Amount WholePesos(Amount amount);

}  // namespace pos::money
