/*
 * Pins down when two user names are the same person's and which form of a name may be stored.
 * Comparison is lenient, since older stored names may hold invisible characters or line breaks,
 * while NormalUserName refuses those in a new name. FirstSharedUserName applies the lenient
 * comparison to a whole list. A name that NormalUserName accepts must still compare equal to what
 * was typed.
 */
#include "domain/user_names.h"

#include <gtest/gtest.h>

#include <string>

#include "domain/errors.h"

namespace pos::domain {
namespace {

// "Ñandú" composed and with the tilde and the accent as combining marks.
const std::string kNanduNFC = "\u00d1and\u00fa";
// Seven code points against five in the composed form, so a comparison of bytes would see two
// different names.
const std::string kNanduNFD = "N\u0303andu\u0301";

// Case, Unicode form, blanks and invisible characters are ignored; accents, and whether there is a
// blank between words, are not.
TEST(UserNames, SameHoweverItIsTyped) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"Juan Perez", "juan perez", true},
      {"Juan Perez", "  JUAN PEREZ\t", true},
      {"Juan Perez", "Juan\u00a0Perez", true},  // blanks inside fold to one space
      {"Luis Soto", "Luis  Soto", true},
      {"Luis Soto", "Luis \t\u3000Soto", true},
      {kNanduNFC, kNanduNFD, true},
      {kNanduNFC, "\u00f1AND\u00da", true},
      {"Álvaro Núñez", "ÁLVARO NÚÑEZ", true},  // beyond A-Z
      {"Straße", "STRASSE", true},             // full case folding
      // Stored before the rule: an invisible character is no letter of the name, a line break
      // a blank.
      {"Marta", "Mar\u200bta", true},
      {"Marta", "\ufeffMarta\u2060", true},
      {"Ana Rosa", "Ana\nRosa", true},
      {"Álvaro", "Alvaro", false},  // accents are letters of their own
      {"Ana", "Ana María", false},
      {"LuisSoto", "Luis Soto", false},
      // Invalid bytes are no letter that equals another.
      {"Ana\xfe", "Ana\xff", false},
      {"Ana\xfe", "Ana", false},
      {"Ana\xfe", "Ana\xfe", true},
      {"", "   ", true},
  };
  // Both orders are tried because sameness must not depend on which name was stored first.
  for (const Case& c : cases) {
    EXPECT_EQ(SameUserName(c.a, c.b), c.same) << "'" << c.a << "' / '" << c.b << "'";
    EXPECT_EQ(SameUserName(c.b, c.a), c.same) << "'" << c.b << "' / '" << c.a << "'";
  }
  EXPECT_EQ(UserNameTakenMessage(" Juan Perez "), "Ya existe un usuario con el nombre Juan Perez");
}

// Characters are judged before the reserved name: "r", a zero-width space and "oot" fails for its
// characters, not as root. "root " is trimmed first and so hits the reservation in whatever case
// it is typed.
TEST(UserNames, StoredInTheirNormalFormOrRefused) {
  const std::string kBadCharacters = "El nombre tiene caracteres no permitidos";
  const std::string kEmpty = "El nombre no puede estar vacío";
  // The limit applies after trimming and folding: a blank on either side of 80 letters makes 82
  // typed characters, yet the name is accepted.
  const std::string kTooLong = "El nombre es demasiado largo (máximo 80 caracteres)";
  const std::string kRoot = "El nombre «root» está reservado";
  struct Case {
    std::string typed;
    std::string stored;  // empty: refused with `error`
    std::string error;
  } cases[] = {
      {"  Juan \t Perez ", "Juan Perez", ""},
      {"Luis\u00a0\u00a0Soto", "Luis Soto", ""},
      {kNanduNFD, kNanduNFC, ""},
      {std::string(80, 'a'), std::string(80, 'a'), ""},
      {" " + std::string(80, 'a') + " ", std::string(80, 'a'), ""},
      {std::string(40, 'a') + "  " + std::string(40, 'a'), "", kTooLong},  // 81 once folded
      {std::string(81, 'a'), "", kTooLong},
      {[] {
         // Builds 160 bytes that are only 80 characters; a limit counted in bytes would refuse
         // them.
         std::string n;
         for (int i = 0; i < 80; ++i) n += "\u00f1";
         return n;
       }(),
       "", ""},  // 80 characters of two bytes each
      {"Ana\nRosa", "", kBadCharacters},
      {"Ana\r", "", kBadCharacters},
      {"Ana\u2028Rosa", "", kBadCharacters},
      {std::string("Ana\0Rosa", 8), "", kBadCharacters},
      {"Ana\x1b[31m", "", kBadCharacters},
      {"Ana\u0085", "", kBadCharacters},
      {"Mar\u200bta", "", kBadCharacters},
      {"Mar\u200dta", "", kBadCharacters},
      {"\ufeffMarta", "", kBadCharacters},
      {"Marta\u2060", "", kBadCharacters},
      {"Ana\u00adRosa", "", kBadCharacters},  // soft hyphen
      {"\u3164", "", kBadCharacters},         // Hangul filler, shown as nothing
      {"Ana\xfe", "", kBadCharacters},
      {"Ana\xc3", "", kBadCharacters},
      {"", "", kEmpty},
      {" \t\u00a0 ", "", kEmpty},
      {"root", "", kRoot},
      {"Root", "", kRoot},
      {"ROOT", "", kRoot},
      {"root ", "", kRoot},
      {" r\u200boot", "", kBadCharacters},
      {"root2", "root2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto got = NormalUserName(c.typed);
    // The error text alone decides whether a row expects refusal; an empty stored text does not,
    // as the 80 "ñ" row leaves both empty.
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      // With both texts empty the name is expected back exactly as typed.
      EXPECT_EQ(*got, c.stored.empty() ? c.typed : c.stored);
      EXPECT_TRUE(SameUserName(*got, c.typed));
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error().Message(), c.error);
      EXPECT_TRUE(got.error().Is(ErrRefused()));
    }
  }
}

// Positions are zero-based and the smaller one comes first. No pair gives an empty result, and
// names that differ only in an invalid byte do not pair.
TEST(UserNames, FirstSharedPair) {
  EXPECT_FALSE(FirstSharedUserName({}));
  EXPECT_FALSE(FirstSharedUserName({"Ana", "Beto", "Carla", "Ana\xfe", "Ana\xff"}));
  auto shared = FirstSharedUserName({"Ana", "Beto", " beto", "ANA"});
  ASSERT_TRUE(shared);
  // "Beto" and " beto" at 1 and 2 also match, and sit closer together, but the pair whose first
  // name comes earliest wins.
  EXPECT_EQ(*shared, (std::pair<size_t, size_t>{0, 3}));
  shared = FirstSharedUserName({"Luis  Soto", kNanduNFD, "luis soto", kNanduNFC});
  ASSERT_TRUE(shared);
  EXPECT_EQ(*shared, (std::pair<size_t, size_t>{0, 2}));
}

}  // namespace
}  // namespace pos::domain
