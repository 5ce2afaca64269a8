/*
 * Picks the handler of the most specific registered pattern for a request, or works out a
 * redirect, a 405 or a 404. Registration parses a pattern into segments and refuses it if it ties
 * with a stored one; lookup relies on that to find one winner in a single pass. FindImpl makes the
 * whole decision for Serve, Find and the upload queries, so they agree on the route. Lookups hand
 * out pointers and views into the pattern vector without a lock, so routes must be registered
 * before requests are served.
 */
#include "server/router.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace pos::server {

namespace {

struct Segment {
  enum class Kind { kLiteral, kWild, kMulti };
  Kind kind = Kind::kLiteral;
  std::string text;  // literal text ("" is the `{$}` end of a trailing slash) or wildcard name
};

struct Pattern {
  std::string source;
  std::string method;  // empty: any method
  std::vector<Segment> segments;
  Handler handler;
  std::string refusal;                   // the text of this route's 405
  std::function<size_t()> upload_limit;  // empty for ordinary routes
  bool answers_oversize = false;

  // Checking the last segment is enough, as ParsePattern refuses {name...} anywhere else; it also
  // pushes at least one segment, so back() is valid.
  bool EndsInMulti() const { return segments.back().kind == Segment::Kind::kMulti; }
};

// Relates the requests two patterns match, read from the first one: kMoreSpecific means it matches
// a strict part of the other's. With kOverlaps they share some, but each has others of its own.
enum class Rel { kEquivalent, kMoreGeneral, kMoreSpecific, kDisjoint, kOverlaps };

Rel Inverse(Rel r) {
  if (r == Rel::kMoreGeneral) return Rel::kMoreSpecific;
  if (r == Rel::kMoreSpecific) return Rel::kMoreGeneral;
  return r;
}

// Merges the relations of two parts, such as two segments or method and path. One disjoint part
// makes the whole disjoint, and parts that pull opposite ways overlap: "/a/{x}" against "/{y}/b"
// is kMoreSpecific, then kMoreGeneral, so kOverlaps, as "/a/b" matches both.
Rel Combine(Rel r1, Rel r2) {
  switch (r1) {
    case Rel::kEquivalent:
      return r2;
    case Rel::kDisjoint:
      return Rel::kDisjoint;
    case Rel::kOverlaps:
      return r2 == Rel::kDisjoint ? Rel::kDisjoint : Rel::kOverlaps;
    case Rel::kMoreGeneral:
    case Rel::kMoreSpecific:
      if (r2 == Rel::kEquivalent) return r1;
      if (r2 == Inverse(r1)) return Rel::kOverlaps;
      return r2;
  }
  return Rel::kDisjoint;
}

Rel CompareSegments(const Segment& a, const Segment& b) {
  using K = Segment::Kind;
  if (a.kind == K::kMulti && b.kind == K::kMulti) return Rel::kEquivalent;
  if (a.kind == K::kMulti) return Rel::kMoreGeneral;
  if (b.kind == K::kMulti) return Rel::kMoreSpecific;
  // Names are not compared, so "/{x}" and "/{y}" are equivalent and the second is refused.
  if (a.kind == K::kWild && b.kind == K::kWild) return Rel::kEquivalent;
  // A single wildcard never matches the empty segment of a trailing slash.
  if (a.kind == K::kWild) return b.text.empty() ? Rel::kDisjoint : Rel::kMoreGeneral;
  if (b.kind == K::kWild) return a.text.empty() ? Rel::kDisjoint : Rel::kMoreSpecific;
  return a.text == b.text ? Rel::kEquivalent : Rel::kDisjoint;
}

// Compares over the shared length, then settles a difference in length. "/a/" is [a, multi] and
// "/a/b/c" is [a, b, c]: equivalent, then kMoreGeneral, and the extra segment keeps it
// kMoreGeneral.
Rel ComparePaths(const Pattern& p1, const Pattern& p2) {
  const auto& s1 = p1.segments;
  const auto& s2 = p2.segments;
  if (s1.size() != s2.size() && !p1.EndsInMulti() && !p2.EndsInMulti()) return Rel::kDisjoint;
  Rel rel = Rel::kEquivalent;
  size_t n = std::min(s1.size(), s2.size());
  for (size_t i = 0; i < n; i++) {
    rel = Combine(rel, CompareSegments(s1[i], s2[i]));
    if (rel == Rel::kDisjoint) return rel;
  }
  if (s1.size() == s2.size()) return rel;
  // The shorter one can only overlap the longer through its final multi-segment wildcard.
  if (s1.size() < s2.size() && p1.EndsInMulti()) return Combine(rel, Rel::kMoreGeneral);
  if (s2.size() < s1.size() && p2.EndsInMulti()) return Combine(rel, Rel::kMoreSpecific);
  return Rel::kDisjoint;
}

Rel CompareMethods(const Pattern& p1, const Pattern& p2) {
  if (p1.method == p2.method) return Rel::kEquivalent;
  if (p1.method.empty()) return Rel::kMoreGeneral;
  if (p2.method.empty()) return Rel::kMoreSpecific;
  // GET also answers HEAD.
  if (p1.method == "GET" && p2.method == "HEAD") return Rel::kMoreGeneral;
  if (p2.method == "GET" && p1.method == "HEAD") return Rel::kMoreSpecific;
  return Rel::kDisjoint;
}

// Method and path can pull apart: against "/a", "GET /" has the narrower method but the wider
// path, which gives kOverlaps, so Handle refuses whichever is registered second.
Rel Compare(const Pattern& p1, const Pattern& p2) {
  Rel m = CompareMethods(p1, p2);
  if (m == Rel::kDisjoint) return m;
  return Combine(m, ComparePaths(p1, p2));
}

bool IsMethodToken(std::string_view m) {
  if (m.empty()) return false;
  for (unsigned char c : m) {
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

bool IsIdentifier(std::string_view s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s) {
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

// Turns "GET /a/{id}" into the method "GET", a literal "a" and a wildcard "id". The handler,
// refusal text and upload settings are left for the caller to fill in.
Result<Pattern> ParsePattern(std::string_view source) {
  Pattern p;
  p.source = std::string(source);
  std::string_view rest = source;
  size_t space = rest.find_first_of(" \t");
  if (space != std::string_view::npos) {
    p.method = std::string(rest.substr(0, space));
    rest = rest.substr(space);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!IsMethodToken(p.method)) {
      return Fail(fmt::format("invalid method in pattern \"{}\"", source));
    }
  }
  if (rest.empty() || rest.front() != '/') {
    return Fail(fmt::format("pattern \"{}\" must start with \"/\"", source));
  }
  if (CleanPath(rest) != rest && rest.find("{$}") == std::string_view::npos) {
    return Fail(fmt::format("pattern \"{}\" has an unclean path", source));
  }
  std::set<std::string> names;
  std::string_view path = rest.substr(1);
  while (true) {
    size_t slash = path.find('/');
    std::string_view seg = path.substr(0, slash);
    bool last = slash == std::string_view::npos;
    Segment s;
    if (seg.empty()) {
      if (!last) return Fail(fmt::format("pattern \"{}\" has an empty segment", source));
      s.kind = Segment::Kind::kMulti;  // trailing "/": the subtree
    } else if (seg.front() == '{') {
      if (seg.back() != '}') {
        return Fail(fmt::format("bad wildcard segment in pattern \"{}\"", source));
      }
      std::string_view name = seg.substr(1, seg.size() - 2);
      if (name == "$") {
        if (!last) {
          return Fail(fmt::format("{{$}} not at the end in pattern \"{}\"", source));
        }
        s.kind = Segment::Kind::kLiteral;  // matches only the empty segment after a slash
        s.text = "";
      } else {
        // Needs a name before the dots: "{...}" is not taken as multi and then fails IsIdentifier.
        bool multi = name.size() > 3 && name.substr(name.size() - 3) == "...";
        if (multi) {
          name.remove_suffix(3);
          if (!last) return Fail(fmt::format("{{...}} wildcard not at the end in \"{}\"", source));
        }
        if (!IsIdentifier(name)) {
          return Fail(fmt::format("bad wildcard name \"{}\" in pattern \"{}\"", name, source));
        }
        if (!names.insert(std::string(name)).second) {
          return Fail(
              fmt::format("duplicate wildcard name \"{}\" in pattern \"{}\"", name, source));
        }
        s.kind = multi ? Segment::Kind::kMulti : Segment::Kind::kWild;
        s.text = std::string(name);
      }
    } else {
      if (seg.find_first_of("{}") != std::string_view::npos) {
        return Fail(fmt::format("bad wildcard segment in pattern \"{}\"", source));
      }
      s.text = std::string(seg);
    }
    p.segments.push_back(std::move(s));
    if (last) break;
    path = path.substr(slash + 1);
  }
  return p;
}

// "/" -> [""], "/a" -> ["a"], "/a/" -> ["a", ""].
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> out;
  // The path must not be empty, as remove_prefix would then be undefined; FindImpl redirects
  // unclean paths before splitting. The views returned point into the caller's string, which must
  // outlive them.
  path.remove_prefix(1);
  while (true) {
    size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path = path.substr(slash + 1);
  }
  return out;
}

// Walks pattern and path together; both must end at once unless a kMulti takes the rest. Lookup
// passes null `values` just to test. A failed match can leave values behind, so Serve passes its
// map only for the winner.
bool MatchPath(const Pattern& p, const std::vector<std::string_view>& segs,
               std::map<std::string, std::string, std::less<>>* values) {
  size_t i = 0;
  for (const auto& s : p.segments) {
    if (s.kind == Segment::Kind::kMulti) {
      // The subtree needs its slash: at least one (possibly empty) segment remains.
      if (i >= segs.size()) return false;
      if (values && !s.text.empty()) {
        std::string rest;
        // Puts the slashes back: for "/files/{p...}" the path "/files/a/b/" splits into files, a,
        // b and "", so p becomes "a/b/".
        for (size_t j = i; j < segs.size(); j++) {
          if (j > i) rest += '/';
          rest += segs[j];
        }
        values->insert_or_assign(s.text, std::move(rest));
      }
      return true;
    }
    if (i >= segs.size()) return false;
    if (s.kind == Segment::Kind::kWild) {
      if (segs[i].empty()) return false;
      if (values) values->insert_or_assign(s.text, std::string(segs[i]));
    } else if (s.text != segs[i]) {
      return false;
    }
    i++;
  }
  return i == segs.size();
}

// Must agree with CompareMethods that GET covers HEAD; otherwise a HEAD request could match two
// patterns that Best cannot rank.
bool MethodMatches(const Pattern& p, std::string_view method) {
  return p.method.empty() || p.method == method || (method == "HEAD" && p.method == "GET");
}

}  // namespace

// Resolves the path on a stack: "/a//b/../c/" pushes a and b, pops b, pushes c and gives "/a/c/".
// A ".." with nothing left to pop is dropped, so "/../a" becomes "/a".
std::string CleanPath(std::string_view p) {
  if (p.empty()) return "/";
  std::vector<std::string_view> stack;
  std::string_view rest = p;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    stack.push_back(seg);
  }
  std::string out;
  for (auto seg : stack) {
    out += '/';
    out += seg;
  }
  if (out.empty()) return "/";
  // A trailing slash is kept; "/a/." and "/a/.." end without one.
  if (p.back() == '/') out += '/';
  return out;
}

// The route table. The index holds positions rather than pointers because `patterns` may
// reallocate as it grows; positions stay right as long as patterns are only appended.
struct Router::Impl {
  std::vector<Pattern> patterns;
  // Patterns by their first literal segment; `generic` holds those starting with a wildcard.
  std::map<std::string, std::vector<size_t>, std::less<>> by_first;
  std::vector<size_t> generic;

  // A pattern with a literal start can match only paths with that first segment, while wildcard
  // starts must be tried for any path. The literal group comes first, so the visiting order is not
  // the registration order.
  template <class F>
  void ForCandidates(std::string_view first, F&& f) const {
    auto it = by_first.find(first);
    if (it != by_first.end()) {
      for (size_t i : it->second) f(patterns[i]);
    }
    for (size_t i : generic) f(patterns[i]);
  }

  // One pass is enough because Handle refuses equivalent and overlapping pairs: two patterns
  // matching the same request are ranked by Compare, whatever the visiting order. Returns null
  // when nothing matches.
  const Pattern* Best(std::string_view method, const std::vector<std::string_view>& segs) const {
    const Pattern* best = nullptr;
    ForCandidates(segs.front(), [&](const Pattern& p) {
      if (!MethodMatches(p, method) || !MatchPath(p, segs, nullptr)) return;
      if (!best || Compare(p, *best) == Rel::kMoreSpecific) best = &p;
    });
    return best;
  }

  // The methods of the patterns with one that match the path; `first` is the one registered
  // first among them (patterns are indexed in registration order).
  void Methods(const std::vector<std::string_view>& segs, std::set<std::string>& out,
               const Pattern*& first) const {
    ForCandidates(segs.front(), [&](const Pattern& p) {
      if (p.method.empty() || !MatchPath(p, segs, nullptr)) return;
      out.insert(p.method);
      if (!first || &p < first) first = &p;
    });
  }
};

Router::Router() : impl_(std::make_unique<Impl>()) {}
Router::~Router() = default;

// All checks come before the table is touched, so a refused pattern leaves the router as it was.
Status Router::Handle(std::string_view pattern, Handler handler, std::string_view refusal) {
  if (!handler) return Fail(fmt::format("nil handler for pattern \"{}\"", pattern));
  auto parsed = ParsePattern(pattern);
  if (!parsed) return std::unexpected(parsed.error());
  for (const auto& other : impl_->patterns) {
    Rel rel = Compare(*parsed, other);
    if (rel == Rel::kEquivalent || rel == Rel::kOverlaps) {
      return Fail(
          fmt::format("pattern \"{}\" conflicts with pattern \"{}\"", pattern, other.source));
    }
  }
  parsed->handler = std::move(handler);
  parsed->refusal = std::string(refusal);
  size_t index = impl_->patterns.size();
  const Segment& first = parsed->segments.front();
  // "/{$}" is a literal with empty text, filed under "", which is also the first segment of the
  // path "/". A plain "/" is a kMulti and goes to `generic`.
  if (first.kind == Segment::Kind::kLiteral) {
    impl_->by_first[first.text].push_back(index);
  } else {
    impl_->generic.push_back(index);
  }
  impl_->patterns.push_back(std::move(*parsed));
  return Ok();
}

// On success back() is the route just added; without the early return, a failure would change the
// limit of an earlier route.
Status Router::HandleUploads(std::string_view pattern, Handler handler, size_t max_body_bytes) {
  if (auto st = Handle(pattern, std::move(handler)); !st) return st;
  impl_->patterns.back().upload_limit = [max_body_bytes] { return max_body_bytes; };
  return Ok();
}

Status Router::HandleUploadsOrOversize(std::string_view pattern, Handler handler,
                                       std::function<size_t()> max_body_bytes) {
  if (auto st = Handle(pattern, std::move(handler)); !st) return st;
  impl_->patterns.back().upload_limit = std::move(max_body_bytes);
  impl_->patterns.back().answers_oversize = true;
  return Ok();
}

bool Router::AnswersOversize(std::string_view method, std::string_view path) const {
  const void* winner = nullptr;
  Match m = FindImpl(method, path, &winner);
  if (m.kind != Match::Kind::kHandler || !winner) return false;
  return static_cast<const Pattern*>(winner)->answers_oversize;
}

// A request that would end in a redirect, 405 or 404 gets 0, and the server then applies its
// ordinary body limit. The limit function is called on each query, so a changed setting takes
// effect without registering again.
size_t Router::UploadLimit(std::string_view method, std::string_view path) const {
  const void* winner = nullptr;
  Match m = FindImpl(method, path, &winner);
  if (m.kind != Match::Kind::kHandler || !winner) return 0;
  const auto& limit = static_cast<const Pattern*>(winner)->upload_limit;
  return limit ? limit() : 0;
}

Status Router::HandleAll(std::initializer_list<std::pair<std::string_view, Handler>> routes,
                         std::string_view refusal) {
  for (const auto& [pattern, handler] : routes) {
    if (auto st = Handle(pattern, handler, refusal); !st) return st;
  }
  return Ok();
}

Router::Match Router::Find(std::string_view method, std::string_view path) const {
  const void* ignored;
  return FindImpl(method, path, &ignored);
}

// Decides in a fixed order: unclean path, missing trailing slash, winning pattern, 405, 404.
// `winner` is null except for kHandler; it is a void pointer because Pattern is local to this
// source and the header cannot name it.
Router::Match Router::FindImpl(std::string_view method, std::string_view path,
                               const void** winner) const {
  Match m;
  *winner = nullptr;
  std::string clean = CleanPath(path);
  // Past this check the path is not empty and starts with "/", which SplitPath and the back()
  // calls need.
  if (clean != path) {
    m.kind = Match::Kind::kRedirect;
    m.location = clean;
    return m;
  }
  auto segs = SplitPath(path);
  const Pattern* best = impl_->Best(method, segs);
  bool exact = best && !best->EndsInMulti();
  if (best && best->EndsInMulti()) {
    // A subtree pattern matches "path" exactly only when it is the subtree's own "path/".
    exact = path.back() == '/' && best->segments.size() == segs.size();
  }
  // A broader match does not settle a path without its slash: with "/" and "/a/" registered, "/a"
  // matches "/", yet "/a/" is matched exactly by its own subtree, so the answer is a redirect
  // there.
  if (!exact && path.back() != '/') {
    std::string with_slash = std::string(path) + "/";
    auto segs2 = SplitPath(with_slash);
    const Pattern* sub = impl_->Best(method, segs2);
    // Redirect when "path/" is matched exactly: by its own subtree pattern or a {$} one.
    if (sub && (!sub->EndsInMulti() || sub->segments.size() == segs2.size())) {
      m.kind = Match::Kind::kRedirect;
      m.location = with_slash;
      return m;
    }
  }
  if (best) {
    m.kind = Match::Kind::kHandler;
    m.pattern = best->source;
    m.refusal = best->refusal;
    *winner = best;
    return m;
  }
  std::set<std::string> methods;
  const Pattern* first = nullptr;
  impl_->Methods(segs, methods, first);
  // With only "POST /a/" registered, a GET for "/a" thus gets a 405 instead of a 404. The
  // temporary string lives until the call ends, so the views into it stay valid.
  if (path.back() != '/') impl_->Methods(SplitPath(std::string(path) + "/"), methods, first);
  if (!methods.empty()) {
    if (methods.contains("GET")) methods.insert("HEAD");
    m.kind = Match::Kind::kMethodNotAllowed;
    m.refusal = first->refusal;
    for (const auto& x : methods) {
      if (!m.allow.empty()) m.allow += ", ";
      m.allow += x;
    }
    return m;
  }
  return m;
}

void Router::Serve(Request& r, Response& w) const {
  const void* winner = nullptr;
  Match m = FindImpl(r.method, r.path, &winner);
  switch (m.kind) {
    case Match::Kind::kRedirect: {
      std::string location = EscapePath(m.location);
      if (!r.raw_query.empty()) location += "?" + r.raw_query;
      w.Redirect(r, location, 301);
      return;
    }
    case Match::Kind::kMethodNotAllowed:
      w.Set("Allow", m.allow);
      w.Error(m.refusal, 405);
      return;
    case Match::Kind::kNotFound:
      w.Error(kNotFoundText, 404);
      return;
    case Match::Kind::kHandler:
      break;
  }
  auto segs = SplitPath(r.path);
  const auto* best = static_cast<const Pattern*>(winner);
  // Lookup matched without collecting values, so the winner is matched once more to fill them,
  // after clearing any the request already held.
  r.path_values.clear();
  MatchPath(*best, segs, &r.path_values);
  best->handler(r, w);
}

Response Router::Serve(Request r) const {
  Response w;
  Serve(r, w);
  return w;
}

std::vector<std::string> Router::Patterns() const {
  std::vector<std::string> out;
  for (const auto& p : impl_->patterns) out.push_back(p.source);
  return out;
}

}  // namespace pos::server
