/*
 * Turns the bridge's JSON bodies into records, and records back into JSON. Each Decode parses the
 * body, then a Reader pulls the members out by key in one chain and Done() gives the verdict, so a
 * record can be partly filled when a Decode fails. Encode writes requests and ToJSON writes
 * answers; both build a JSON object, going through the Put helpers where an empty member is to be
 * left out. Nothing is kept between calls: the state lives in locals and in the caller's record.
 */
#include "tbk/codec.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/json_errors.h"

namespace pos::tbk {
namespace {

using json::Value;

// Reads the members of one answer object; the first failure wins.
class Reader {
 public:
  // Keeps a reference, not a copy, so the parsed document must outlive the Reader; the Decode
  // functions hold it in a local `v` until Done() has been read.
  explicit Reader(const Value& object) : object_(object) {}
  // Once st_ holds a failure the remaining reads do nothing, so a chain runs to its end yet
  // reports the first bad member in chain order. Members before it are already stored, those after
  // it are untouched.
  Reader& Str(std::string_view key, std::string& out) {
    if (st_) st_ = json::ReadString(object_, key, out, key);
    return *this;
  }
  Reader& Int(std::string_view key, int64_t& out) {
    if (st_) st_ = json::ReadInt(object_, key, out, key);
    return *this;
  }
  Reader& Bool(std::string_view key, bool& out) {
    if (st_) st_ = json::ReadBool(object_, key, out, key);
    return *this;
  }
  // A date-time that is not RFC 3339 text reads as absent: the bridge's other members (an
  // approval above all) must not be lost over a date.
  Reader& Time(std::string_view key, std::optional<pos::Time>& out) {
    if (!st_) return *this;
    const Value* v = json::FindKey(object_, key);
    // Missing, null or not a string: `out` keeps what it held and the chain stays good, unlike
    // Str, Int and Bool, which put their outcome in st_.
    if (v == nullptr || !v->is_string()) return *this;
    if (auto t = ParseRFC3339(v->get_ref<const std::string&>())) out = *t;
    return *this;
  }
  Reader& Lines(std::string_view key, std::vector<std::string>& out) {
    if (!st_) return *this;
    const Value* v = json::FindKey(object_, key);
    if (v == nullptr || v->is_null()) return *this;
    if (!v->is_array()) {
      st_ = Fail(json::Unexpected(json::Kind::kList, key, *v));
      return *this;
    }
    // Cleared only once the value is known to be a list, so a missing or null key leaves any
    // earlier lines in place.
    out.clear();
    for (size_t i = 0; i < v->size(); ++i) {
      const Value& line = (*v)[i];
      // A null line becomes an empty one so that the lines after it keep their position: ["A",
      // null, "B"] gives "A", "" and "B".
      if (line.is_null()) {
        out.emplace_back();
      } else if (line.is_string()) {
        out.push_back(line.get<std::string>());
      } else {
        // A number or an object among the lines fails the whole answer; the lines before it stay
        // in `out`.
        st_ = Fail(json::Unexpected(json::Kind::kText, json::Element(key, i), line));
        return *this;
      }
    }
    return *this;
  }
  // The verdict of the chain; a caller that skips it would take a partly read record for a whole
  // one.
  Status Done() const { return st_; }

 private:
  const Value& object_;
  Status st_;
};

// Parses a body whose top level must be an object or null; a list, number or text fails. The
// document is moved out rather than copied, and the caller must own it for as long as its Reader
// refers to it.
Result<Value> ParseObject(std::string_view body) {
  auto v = json::Parse(body);
  if (!v) return std::unexpected(v.error());
  if (v->is_null()) return Value::object();  // null leaves every member empty
  if (!v->is_object()) return Fail(json::Unexpected(json::Kind::kObject, "", *v));
  return std::move(*v);
}

// Fills one row of the details list. A failure stays inside `r`, so the caller must ask r.Done()
// before keeping the row.
void ReadDetail(Reader& r, DetailResponse& o) {
  r.Str("FunctionCode", o.function_code)
      .Int("ResponseCode", o.response_code)
      .Bool("Success", o.success)
      .Str("Ticket", o.ticket)
      .Str("AuthorizationCode", o.authorization_code)
      .Int("Amount", o.amount)
      .Int("Last4Digits", o.last4_digits)
      .Int("OperationNumber", o.operation_number)
      .Str("CardType", o.card_type)
      .Time("AccountingDate", o.accounting_date)
      .Str("AccountNumber", o.account_number)
      .Str("CardBrand", o.card_brand)
      .Time("RealDate", o.real_date)
      .Int("EmployeeID", o.employee_id)
      .Int("Tip", o.tip)
      .Int("SharesAmount", o.shares_amount)
      .Int("SharesNumber", o.shares_number);
}

// Writers of the "left out when empty" members.
void PutStr(Value& v, const char* key, const std::string& s) {
  // Empty text and a missing key read back as the same thing, so leaving the key out loses
  // nothing.
  if (!s.empty()) v[key] = s;
}
void PutInt(Value& v, const char* key, int64_t n) {
  // Zero counts as empty: a tip of 0 leaves no "Tip" key at all. A number whose zero must be seen
  // needs a direct assignment, as TxCount has in ToJSON.
  if (n != 0) v[key] = n;
}
void PutTime(Value& v, const char* key, const std::optional<Time>& t) {
  if (t) v[key] = FormatRFC3339Nano(*t);
}

// Function code, response code and success are written unconditionally, so a refused operation
// shows "Success": false instead of a missing key. The keys are those ReadDetail asks for; change
// the two together.
Value DetailValue(const DetailResponse& r) {
  Value v = Value::object();
  v["FunctionCode"] = r.function_code;
  v["ResponseCode"] = r.response_code;
  v["Success"] = r.success;
  PutStr(v, "Ticket", r.ticket);
  PutStr(v, "AuthorizationCode", r.authorization_code);
  PutInt(v, "Amount", r.amount);
  PutInt(v, "Last4Digits", r.last4_digits);
  PutInt(v, "OperationNumber", r.operation_number);
  PutStr(v, "CardType", r.card_type);
  PutTime(v, "AccountingDate", r.accounting_date);
  PutStr(v, "AccountNumber", r.account_number);
  PutStr(v, "CardBrand", r.card_brand);
  PutTime(v, "RealDate", r.real_date);
  PutInt(v, "EmployeeID", r.employee_id);
  PutInt(v, "Tip", r.tip);
  PutInt(v, "SharesAmount", r.shares_amount);
  PutInt(v, "SharesNumber", r.shares_number);
  return v;
}

}  // namespace

// Request keys are lower case with underscores, unlike the "ResponseCode" style of a sale's
// answer. False flags and an empty ticket are written too.
std::string Encode(const SaleRequest& r) {
  Value v = Value::object();
  v["amount"] = r.amount;
  v["ticket"] = r.ticket;
  v["send_voucher"] = r.send_voucher;
  v["send_status"] = r.send_status;
  return json::Write(v);
}

std::string Encode(const MulticodeSaleRequest& r) {
  Value v = Value::object();
  v["amount"] = r.amount;
  v["ticket"] = r.ticket;
  v["send_voucher"] = r.send_voucher;
  v["send_status"] = r.send_status;
  // With 0 the key is absent and the body has the same four keys as a plain sale.
  PutInt(v, "commerce_code", r.commerce_code);
  return json::Write(v);
}

std::string Encode(const RefundRequest& r) {
  Value v = Value::object();
  // Assigned directly, so an id of 0 is sent as 0 and not dropped as PutInt would do.
  v["operation_id"] = r.operation_id;
  return json::Write(v);
}

std::string Encode(const DetailsRequest& r) {
  Value v = Value::object();
  v["print_on_pos"] = r.print_on_pos;
  return json::Write(v);
}

// Pass a fresh record: an absent voucher or date leaves the old one in `o`. A refused sale decodes
// without error, since Success and ResponseCode are only copied; judging them is up to the caller.
Status Decode(std::string_view body, SaleResponse& o) {
  auto v = ParseObject(body);
  if (!v) return std::unexpected(v.error());
  Reader r(*v);
  r.Str("RawResponse", o.raw_response)
      .Str("FunctionCode", o.function_code)
      .Int("ResponseCode", o.response_code)
      .Str("ResponseMessage", o.response_message)
      .Bool("Success", o.success)
      .Int("CommerceCode", o.commerce_code)
      .Str("TerminalID", o.terminal_id)
      .Str("Ticket", o.ticket)
      .Str("AuthorizationCode", o.authorization_code)
      .Int("Amount", o.amount)
      .Int("SharesNumber", o.shares_number)
      .Int("SharesAmount", o.shares_amount)
      .Int("Last4Digits", o.last4_digits)
      .Int("OperationNumber", o.operation_number)
      .Str("CardType", o.card_type)
      .Time("AccountingDate", o.accounting_date)
      .Str("AccountNumber", o.account_number)
      .Str("CardBrand", o.card_brand)
      .Time("RealDate", o.real_date)
      .Int("EmployeeID", o.employee_id)
      .Int("Tip", o.tip)
      .Lines("Voucher", o.voucher);
  return r.Done();
}

Status Decode(std::string_view body, RefundResponse& o) {
  auto v = ParseObject(body);
  if (!v) return std::unexpected(v.error());
  Reader r(*v);
  r.Str("RawResponse", o.raw_response)
      .Str("FunctionCode", o.function_code)
      .Int("ResponseCode", o.response_code)
      .Str("ResponseMessage", o.response_message)
      .Bool("Success", o.success)
      .Int("CommerceCode", o.commerce_code)
      .Str("TerminalID", o.terminal_id)
      .Str("AuthorizationCode", o.authorization_code)
      .Int("OperationID", o.operation_id);
  return r.Done();
}

Status Decode(std::string_view body, CloseResponse& o) {
  auto v = ParseObject(body);
  if (!v) return std::unexpected(v.error());
  Reader r(*v);
  r.Str("FunctionCode", o.function_code)
      .Int("ResponseCode", o.response_code)
      .Str("ResponseMessage", o.response_message)
      .Bool("Success", o.success)
      .Int("CommerceCode", o.commerce_code)
      .Str("TerminalID", o.terminal_id);
  return r.Done();
}

Status Decode(std::string_view body, TotalsResponse& o) {
  auto v = ParseObject(body);
  if (!v) return std::unexpected(v.error());
  Reader r(*v);
  r.Str("FunctionCode", o.function_code)
      .Int("ResponseCode", o.response_code)
      .Str("ResponseMessage", o.response_message)
      .Bool("Success", o.success)
      .Int("TxCount", o.tx_count)
      .Int("TxTotal", o.tx_total);
  return r.Done();
}

Status Decode(std::string_view body, std::vector<DetailResponse>& out) {
  auto v = json::Parse(body);
  if (!v) return std::unexpected(v.error());
  // Emptied after the parse succeeds: malformed JSON leaves the earlier rows alone, while a null
  // body or one that is not a list ends with none.
  out.clear();
  if (v->is_null()) return Ok();
  if (!v->is_array()) return Fail(json::Unexpected(json::Kind::kList, "", *v));
  for (size_t i = 0; i < v->size(); ++i) {
    const Value& item = (*v)[i];
    DetailResponse d;
    // A null item still takes a row of empty members, so the number of rows equals the number of
    // items.
    if (item.is_null()) {
      out.push_back(d);
      continue;
    }
    // One bad item fails the whole list, with the rows before it left in `out`: for [{}, null, 5]
    // two rows are stored and the error names element 2.
    if (!item.is_object())
      return Fail(json::Unexpected(json::Kind::kObject, json::Element("", i), item));
    Reader r(item);
    ReadDetail(r, d);
    if (auto st = r.Done(); !st) return st;
    out.push_back(std::move(d));
  }
  return Ok();
}

// A view with the port closed decodes as well as a healthy one; `error` is the bridge's own text,
// not a decoding failure.
Status Decode(std::string_view body, HealthResponse& o) {
  auto v = ParseObject(body);
  if (!v) return std::unexpected(v.error());
  Reader r(*v);
  r.Str("status", o.status)
      .Bool("port_open", o.port_open)
      .Bool("polling", o.polling)
      .Str("port", o.port)
      .Int("commerce_code", o.commerce_code)
      .Str("terminal_id", o.terminal_id)
      .Str("error", o.error);
  return r.Done();
}

Status Decode(std::string_view body, PollResponse& o) {
  auto v = ParseObject(body);
  if (!v) return std::unexpected(v.error());
  Reader r(*v);
  r.Bool("ok", o.ok).Str("error", o.error).Str("code", o.code);
  return r.Done();
}

// An object without these keys, such as {}, decodes with all three texts empty, so a success here
// does not prove that there are words to show.
Status Decode(std::string_view body, ErrorResponse& o) {
  auto v = ParseObject(body);
  if (!v) return std::unexpected(v.error());
  Reader r(*v);
  r.Str("error", o.error).Str("code", o.code).Str("details", o.details);
  return r.Done();
}

Status Decode(std::string_view body, IntermediateEvent& o) {
  auto v = ParseObject(body);
  if (!v) return std::unexpected(v.error());
  // The record's time is not optional, so the date goes through a local first. Without a usable
  // date the response code and message still arrive, and o.time keeps the value it had.
  std::optional<pos::Time> t;
  Reader r(*v);
  r.Time("time", t)
      .Int("response_code", o.response_code)
      .Str("response_message", o.response_message);
  if (auto st = r.Done(); !st) return st;
  if (t) o.time = *t;
  return Ok();
}

// Writes under the same keys that Decode asks for, so the text can go through Decode again; a key
// renamed here must be renamed there.
std::string ToJSON(const SaleResponse& r) {
  Value v = Value::object();
  PutStr(v, "RawResponse", r.raw_response);
  v["FunctionCode"] = r.function_code;
  v["ResponseCode"] = r.response_code;
  v["ResponseMessage"] = r.response_message;
  v["Success"] = r.success;
  PutInt(v, "CommerceCode", r.commerce_code);
  PutStr(v, "TerminalID", r.terminal_id);
  PutStr(v, "Ticket", r.ticket);
  PutStr(v, "AuthorizationCode", r.authorization_code);
  PutInt(v, "Amount", r.amount);
  PutInt(v, "SharesNumber", r.shares_number);
  PutInt(v, "SharesAmount", r.shares_amount);
  PutInt(v, "Last4Digits", r.last4_digits);
  PutInt(v, "OperationNumber", r.operation_number);
  PutStr(v, "CardType", r.card_type);
  PutTime(v, "AccountingDate", r.accounting_date);
  PutStr(v, "AccountNumber", r.account_number);
  PutStr(v, "CardBrand", r.card_brand);
  PutTime(v, "RealDate", r.real_date);
  PutInt(v, "EmployeeID", r.employee_id);
  PutInt(v, "Tip", r.tip);
  // Only a voucher with no lines is left out; one made of blank lines is written whole.
  if (!r.voucher.empty()) v["Voucher"] = r.voucher;
  return json::Write(v);
}

std::string ToJSON(const RefundResponse& r) {
  Value v = Value::object();
  PutStr(v, "RawResponse", r.raw_response);
  v["FunctionCode"] = r.function_code;
  v["ResponseCode"] = r.response_code;
  v["ResponseMessage"] = r.response_message;
  v["Success"] = r.success;
  PutInt(v, "CommerceCode", r.commerce_code);
  PutStr(v, "TerminalID", r.terminal_id);
  PutStr(v, "AuthorizationCode", r.authorization_code);
  PutInt(v, "OperationID", r.operation_id);
  return json::Write(v);
}

std::string ToJSON(const CloseResponse& r) {
  Value v = Value::object();
  v["FunctionCode"] = r.function_code;
  v["ResponseCode"] = r.response_code;
  v["ResponseMessage"] = r.response_message;
  v["Success"] = r.success;
  PutInt(v, "CommerceCode", r.commerce_code);
  PutStr(v, "TerminalID", r.terminal_id);
  return json::Write(v);
}

std::string ToJSON(const TotalsResponse& r) {
  Value v = Value::object();
  v["FunctionCode"] = r.function_code;
  v["ResponseCode"] = r.response_code;
  v["ResponseMessage"] = r.response_message;
  v["Success"] = r.success;
  // A count and a total of 0 are a real answer, so these two do not go through PutInt.
  v["TxCount"] = r.tx_count;
  v["TxTotal"] = r.tx_total;
  return json::Write(v);
}

std::string ToJSON(const std::vector<DetailResponse>& list) {
  // Starting from an array makes an empty list come out as [] and not as null.
  Value v = Value::array();
  for (const auto& d : list) v.push_back(DetailValue(d));
  return json::Write(v);
}

std::string ToJSON(const HealthResponse& r) {
  Value v = Value::object();
  v["status"] = r.status;
  // Both flags are written even when false, so a closed port is stated and not merely implied by a
  // missing key.
  v["port_open"] = r.port_open;
  v["polling"] = r.polling;
  PutStr(v, "port", r.port);
  PutInt(v, "commerce_code", r.commerce_code);
  PutStr(v, "terminal_id", r.terminal_id);
  PutStr(v, "error", r.error);
  return json::Write(v);
}

std::string ToJSON(const PollResponse& r) {
  Value v = Value::object();
  v["ok"] = r.ok;
  PutStr(v, "error", r.error);
  PutStr(v, "code", r.code);
  return json::Write(v);
}

std::string ToJSON(const IntermediateEvent& e) {
  Value v = Value::object();
  // Written even for an event that came without a date; the text then shows whatever value the
  // record started with.
  v["time"] = FormatRFC3339Nano(e.time);
  v["response_code"] = e.response_code;
  v["response_message"] = e.response_message;
  return json::Write(v);
}

}  // namespace pos::tbk
