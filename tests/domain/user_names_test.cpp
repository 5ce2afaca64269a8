#include "domain/user_names.h"

#include <gtest/gtest.h>

namespace pos::domain {
namespace {

TEST(UserNames, SameWhateverTheCaseAndTheBlanksAtTheEnds) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Juan Perez", "juan perez", true},
      {"Juan Perez", "  JUAN PEREZ\t", true},
      {"Juan Perez", "Juan\u00a0Perez", false},  // a blank inside is part of the name
      {"Juan Perez", "Juan  Perez", false},
      {"Álvaro Núñez", "ÁLVARO NÚÑEZ", true},  // beyond A-Z
      {"Álvaro", "Alvaro", false},             // accents are letters of their own
      {"Ana", "Ana María", false},
      {"", "   ", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameUserName(c.a, c.b), c.same) << "'" << c.a << "' / '" << c.b << "'";
    EXPECT_EQ(SameUserName(c.b, c.a), c.same) << "'" << c.b << "' / '" << c.a << "'";
  }
  EXPECT_EQ(UserNameTakenMessage(" Juan Perez "), "Ya existe un usuario con el nombre Juan Perez");
}

TEST(UserNames, FirstSharedPair) {
  EXPECT_FALSE(FirstSharedUserName({}));
  EXPECT_FALSE(FirstSharedUserName({"Ana", "Beto", "Carla"}));
  auto shared = FirstSharedUserName({"Ana", "Beto", " beto", "ANA"});
  ASSERT_TRUE(shared);
  EXPECT_EQ(*shared, (std::pair<size_t, size_t>{0, 3}));
}

}  // namespace
}  // namespace pos::domain
