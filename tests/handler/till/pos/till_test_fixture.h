/*
 * Starts a default till before each test and deletes the folder afterwards. A test that needs
 * other options calls Start again, which replaces the till with a newly built one, so rows added
 * earlier are gone; AddCategory and AddProduct write to the current till.
 */
#pragma once
// One fresh till per test, in its own temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "handler/till/pos/till.h"

namespace pos::handler::testing {

class TillTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(TillOptions{}); }
  void TearDown() override {
    // Released before the folder is deleted, so the till is not left working on removed files.
    till_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void Start(TillOptions options) {
    till_.reset();
    if (dir_.empty()) {
      std::string tmpl = (std::filesystem::temp_directory_path() / "pos-handler-XXXXXX").string();
      // mkdtemp rewrites the XXXXXX inside tmpl, so the name is kept only after the call.
      ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
      dir_ = tmpl;
    }
    // Each start gets its own subfolder, /1 then /2, so a restart does not reuse the earlier
    // databases.
    auto till = Till::Create(dir_ + "/" + std::to_string(++generation_), options);
    ASSERT_TRUE(till) << till.error().Message();
    till_ = std::move(*till);
  }

  domain::Category AddCategory(const std::string& id, int64_t sort_order,
                               const std::string& name = "") {
    domain::Category c;
    c.id = id;
    c.name = name.empty() ? "Categoría " + id : name;
    c.sort_order = sort_order;
    c.color = "#3B82F6";
    c.is_active = true;
    EXPECT_TRUE(till_->categories->Create(c));
    return c;
  }
  // The price is in hundredths of a peso: 150000 is $1.500.
  domain::Product AddProduct(const std::string& id, const std::string& category_id, int64_t price,
                             const std::string& barcode = "", const std::string& sku = "") {
    domain::Product p;
    p.id = id;
    p.category_id = category_id;
    p.sku = sku.empty() ? "SKU-" + id : sku;
    p.barcode = barcode;
    p.name = "Producto " + id;
    p.price = money::Amount(price);
    p.type = "simple";
    p.color = "#10B981";
    p.is_active = true;
    EXPECT_TRUE(till_->products->Create(p));
    return p;
  }

  std::unique_ptr<Till> till_;
  std::string dir_;
  int generation_ = 0;
};

}  // namespace pos::handler::testing
