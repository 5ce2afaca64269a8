#pragma once
// The sales panel's queries: the per-day summaries of the transaction database (lines per
// product, sales per hour, payments, promotions, product sets, tills), the sales and lines
// themselves for the per-line and per-sale groupings, and the categories of the master data.
// Every value of the scope is a bound argument. Failures read as empty (or partial) results, as
// the panel wants.
#include <string>
#include <vector>

#include "domain/report_source.h"
#include "platform/db/pool.h"

namespace pos::sqlite {

class SalesReportStore final : public report::SalesReportSource {
 public:
  SalesReportStore(db::TxDB tx, db::MtDB mt) : tx_(std::move(tx)), mt_(std::move(mt)) {}

  std::vector<report::BranchOption> Branches() const override;
  std::vector<report::TerminalOption> Terminals() const override;
  report::CategoryMap CategoryByProduct() const override;

  std::vector<report::ReportRow> Detail(const report::SalesScope& scope) const override;
  std::vector<report::ReportRow> ByProduct(const report::SalesScope& scope) const override;
  report::SoldProducts SalesByProduct(const report::SalesScope& scope,
                                      const report::CategoryMap& cats) const override;
  std::vector<report::ReportRow> ByDay(const report::SalesScope& scope) const override;
  std::vector<report::ReportRow> BySale(const report::SalesScope& scope) const override;

  bool WalkRows(const report::RowWalk& walk, const report::RowVisitor& each) const override;
  report::ReportTotals RowTotals(bool lines, const report::SalesScope& scope) const override;

  std::vector<report::BarSums> SoldBars(const report::SalesScope& scope) const override;

  report::DashKPI Kpi(const report::SalesScope& scope) const override;
  std::vector<report::PaymentBreak> Payments(const report::SalesScope& scope) const override;
  std::vector<report::HourStat> ByHour(const report::SalesScope& scope) const override;
  std::vector<report::DayStat> ByWeekday(const report::SalesScope& scope) const override;
  std::vector<report::ProductRank> TopProducts(const report::SalesScope& scope,
                                               int64_t limit) const override;
  std::vector<report::PromoStat> Promotions(const report::SalesScope& scope) const override;
  std::vector<report::DailyTrend> DailyTrendRows(const report::SalesScope& scope) const override;

  // The statement text of the per-product grouping for a scope (for query-plan checks).
  static std::string ByProductSql(const report::SalesScope& scope);

 private:
  std::vector<report::ReportRow> EveryRow(bool lines, const report::SalesScope& scope) const;

  db::TxDB tx_;
  db::MtDB mt_;
};

}  // namespace pos::sqlite
