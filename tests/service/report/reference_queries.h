/*
 * Answers the sales panel's questions through the SalesReportSource interface by querying the
 * stored sales afresh on each call. The methods share nothing but the two database handles and
 * keep no results, so they can be called in any order and see rows a test has just inserted.
 */
#pragma once
// The sales panel's figures read straight from the sales, lines, payments and promotions, one
// statement per figure: what the summaries must always agree with.
#include <string>
#include <vector>

#include "platform/db/pool.h"
#include "domain/report_source.h"

namespace pos::report::testing {

class ReferenceQueries final : public SalesReportSource {
 public:
  ReferenceQueries(db::TxDB tx, db::MtDB mt) : tx_(std::move(tx)), mt_(std::move(mt)) {}

  std::vector<BranchOption> Branches() const override;
  std::vector<TerminalOption> Terminals() const override;
  CategoryMap CategoryByProduct() const override;
  std::vector<ReportRow> Detail(const SalesScope& scope) const override;
  std::vector<ReportRow> ByProduct(const SalesScope& scope) const override;
  Listed<ProductSaleSums> ByProductAndSale(const SalesScope& scope) const override;
  std::vector<ReportRow> ByDay(const SalesScope& scope) const override;
  std::vector<ReportRow> BySale(const SalesScope& scope) const override;
  std::vector<ItemBars> SoldLines(const SalesScope& scope) const override;
  DashKPI Kpi(const SalesScope& scope) const override;
  std::vector<PaymentBreak> Payments(const SalesScope& scope) const override;
  std::vector<HourStat> ByHour(const SalesScope& scope) const override;
  std::vector<DayStat> ByWeekday(const SalesScope& scope) const override;
  std::vector<ProductRank> TopProducts(const SalesScope& scope, int64_t limit) const override;
  std::vector<PromoStat> Promotions(const SalesScope& scope) const override;
  std::vector<DailyTrend> DailyTrendRows(const SalesScope& scope) const override;

 private:
  // Sales with their lines, payments and promotions are read through tx_, products and categories
  // through mt_. No statement joins the two, so CategoryByProduct returns a map for matching by
  // product id.
  db::TxDB tx_;
  db::MtDB mt_;
};

}  // namespace pos::report::testing
