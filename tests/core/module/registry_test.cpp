/*
 * Tests a registry with two jobs: it holds shared services keyed by C++ type, and it registers
 * modules under unique names. The two meet in a module's Register call, which receives the
 * registry and may provide or resolve services while its own registration is still in progress.
 * Failures come back as values whose text is compared word for word, so rewording a message breaks
 * these tests. Every test builds its own registry, so nothing carries over from one to the next.
 */
#include "core/module/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pos::module {
namespace {

struct Pool {
  int id = 0;
};
// Two handles of the same kind under two record types are two keys.
struct TxDB {
  std::shared_ptr<Pool> pool;
};
struct MtDB {
  std::shared_ptr<Pool> pool;
};

// The virtual members make this type polymorphic, which is what lets the type of the object behind
// a Greeter pointer be found at run time.
class Greeter {
 public:
  virtual ~Greeter() = default;
  virtual std::string Greet() const = 0;
};
class SpanishGreeter : public Greeter {
 public:
  std::string Greet() const override { return "hola"; }
};
// A second base first in the layout, so the Greeter part does not sit at the object's address.
struct Padding {
  virtual ~Padding() = default;
  int pad = 7;
};
class LoudGreeter : public Padding, public Greeter {
 public:
  std::string Greet() const override { return "HOLA"; }
};

// Module whose name and outcome are set by the test. An empty body counts as success.
class FakeModule : public Module {
 public:
  FakeModule(std::string name, std::function<Status(Registry&)> body)
      : name_(std::move(name)), body_(std::move(body)) {}
  std::string Name() const override { return name_; }
  Status Register(Registry& r) override {
    // Counted before the body runs, so a failed attempt counts too.
    calls++;
    return body_ ? body_(r) : Ok();
  }
  // A plain int is enough: the concurrent test gives each thread its own module, so no two threads
  // write the same counter.
  int calls = 0;

 private:
  std::string name_;
  std::function<Status(Registry&)> body_;
};

TEST(Registry, ModuleRegistrationErrors) {
  Registry r;
  // The pointer has to be checked before the name is read through it.
  EXPECT_EQ(r.RegisterModule(nullptr).error().Message(), "module is nil");
  FakeModule unnamed("", nullptr);
  EXPECT_EQ(r.RegisterModule(&unnamed).error().Message(), "module name is required");
  EXPECT_EQ(unnamed.calls, 0);

  FakeModule first("app-auth", nullptr), second("app-auth", nullptr);
  ASSERT_TRUE(r.RegisterModule(&first));
  auto dup = r.RegisterModule(&second);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Message(), "module already registered: app-auth");
  // A duplicate is turned away before its Register runs, so it cannot leave services behind under
  // a name that belongs to another module.
  EXPECT_EQ(second.calls, 0);
}

// Registration is not rolled back as a whole: a failure gives the name back but leaves whatever
// the body had already provided.
TEST(Registry, FailedModuleFreesItsNameButKeepsItsServices) {
  Registry r;
  FakeModule failing("app-shift", [](Registry& reg) -> Status {
    // Succeeds on the first attempt, so the body goes on to the failure below; on the second
    // attempt the key is taken and this line returns the error instead.
    if (auto st = reg.Provide(std::make_shared<TxDB>()); !st) return st;
    return Fail("resolving config: service not found: Config");
  });
  auto st = r.RegisterModule(&failing);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "resolving config: service not found: Config");
  EXPECT_TRUE(r.ModuleNames().empty());
  // Second attempt: the name is free, but the service it stored is still there.
  auto again = r.RegisterModule(&failing);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(),
            "service already provided: pos::module::(anonymous namespace)::TxDB");
  EXPECT_EQ(failing.calls, 2);
  EXPECT_TRUE(r.Resolve<TxDB>());
}

// Both bodies call back into the registry while RegisterModule is still running, so a
// non-recursive lock held across Register would hang this test.
TEST(Registry, RegisterCanProvideAndResolveWithoutDeadlock) {
  Registry r;
  FakeModule provider("app-catalog", [](Registry& reg) {
    return reg.Provide(std::make_shared<MtDB>(MtDB{std::make_shared<Pool>(Pool{2})}));
  });
  FakeModule user("app-cart", [](Registry& reg) -> Status {
    auto mt = reg.Resolve<MtDB>();
    if (!mt) return std::unexpected(mt.error());
    EXPECT_EQ((*mt)->pool->id, 2);
    return Ok();
  });
  ASSERT_TRUE(r.RegisterModule(&provider));
  ASSERT_TRUE(r.RegisterModule(&user));
  EXPECT_EQ(r.ModuleNames(), (std::vector<std::string>{"app-cart", "app-catalog"}));
}

TEST(Registry, ModuleNamesSortedByBytes) {
  Registry r;
  FakeModule shift("app-shift", nullptr), auth("app-auth", nullptr), upper("Zeta", nullptr);
  ASSERT_TRUE(r.RegisterModule(&shift));
  ASSERT_TRUE(r.RegisterModule(&auth));
  ASSERT_TRUE(r.RegisterModule(&upper));
  // 'Z' is 0x5A and 'a' is 0x61, so Zeta comes first; a sort that ignored case would put it last.
  EXPECT_EQ(r.ModuleNames(), (std::vector<std::string>{"Zeta", "app-auth", "app-shift"}));
}

TEST(Registry, ProvideKeepsTheFirstValue) {
  Registry r;
  auto tx = std::make_shared<TxDB>(TxDB{std::make_shared<Pool>(Pool{1})});
  auto mt = std::make_shared<MtDB>(MtDB{std::make_shared<Pool>(Pool{2})});
  ASSERT_TRUE(r.Provide(tx));
  ASSERT_TRUE(r.Provide(mt));
  auto again = r.Provide(std::make_shared<TxDB>(TxDB{std::make_shared<Pool>(Pool{9})}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(),
            "service already provided: pos::module::(anonymous namespace)::TxDB");
  // Still 1: the refused value with id 9 must not have replaced the stored one.
  EXPECT_EQ((*r.Resolve<TxDB>())->pool->id, 1);
  EXPECT_EQ((*r.Resolve<MtDB>())->pool->id, 2);
  // The very object is shared, not a copy.
  EXPECT_EQ(r.Resolve<TxDB>()->get(), tx.get());
}

TEST(Registry, NullValuesAndNullRegistry) {
  Registry r;
  EXPECT_EQ(r.Provide(std::shared_ptr<TxDB>()).error().Message(), "service type is nil");
  // For a polymorphic type the null check must also come before the dynamic type is read, since
  // there is no object to ask.
  EXPECT_EQ(r.Provide(std::shared_ptr<Greeter>()).error().Message(), "service type is nil");
  EXPECT_EQ(ProvideAs<Greeter>(nullptr, std::make_shared<SpanishGreeter>()).error().Message(),
            "registry is nil");
  EXPECT_EQ(Resolve<Greeter>(nullptr).error().Message(), "registry is nil");
}

TEST(Registry, LookupIsByExactKey) {
  Registry r;
  // Provide stores under the dynamic type, even through a base pointer.
  std::shared_ptr<Greeter> concrete = std::make_shared<SpanishGreeter>();
  ASSERT_TRUE(r.Provide(concrete));
  auto as_interface = r.Resolve<Greeter>();
  ASSERT_FALSE(as_interface);
  EXPECT_EQ(as_interface.error().Message(),
            "service not found: pos::module::(anonymous namespace)::Greeter");
  auto as_concrete = r.Resolve<SpanishGreeter>();
  ASSERT_TRUE(as_concrete);
  EXPECT_EQ((*as_concrete)->Greet(), "hola");

  // ProvideAs stores under the interface: found as the interface, not as the implementation.
  Registry r2;
  // The Greeter part of a LoudGreeter sits behind Padding, so the greeting below also shows that
  // the pointer was adjusted to that base.
  ASSERT_TRUE(ProvideAs<Greeter>(&r2, std::make_shared<LoudGreeter>()));
  auto g = Resolve<Greeter>(&r2);
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)->Greet(), "HOLA");
  EXPECT_FALSE(r2.Resolve<LoudGreeter>());
}

TEST(Registry, DynamicTypeThroughSecondaryBase) {
  // The stored pointer must be the complete object, not the base sub-object.
  Registry r;
  std::shared_ptr<Greeter> base = std::make_shared<LoudGreeter>();
  ASSERT_TRUE(r.Provide(base));
  auto loud = r.Resolve<LoudGreeter>();
  ASSERT_TRUE(loud);
  // pad belongs to the first base; a pointer still aimed at the Greeter part would read it from
  // the wrong place.
  EXPECT_EQ((*loud)->pad, 7);
  EXPECT_EQ((*loud)->Greet(), "HOLA");
}

TEST(Registry, ConcurrentRegistrationOfOneNameSucceedsOnce) {
  Registry r;
  std::atomic<int> ok{0};
  std::vector<std::unique_ptr<FakeModule>> modules;
  for (int i = 0; i < 8; i++) modules.push_back(std::make_unique<FakeModule>("app-sales", nullptr));
  std::vector<std::thread> threads;
  for (auto& m : modules) {
    // mod is copied into the closure because m refers to another element on the next turn; r and
    // ok are shared by reference and outlive the threads, which are joined before the test ends.
    threads.emplace_back([&, mod = m.get()] {
      // Which thread wins is left open. The lookup that follows only mixes reads with the writes,
      // so its result is dropped.
      if (r.RegisterModule(mod)) ok++;
      (void)r.Resolve<TxDB>();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
}

}  // namespace
}  // namespace pos::module
