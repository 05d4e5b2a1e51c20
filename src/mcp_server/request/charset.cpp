/*
 * Turns response body bytes into UTF-8 text. decode_body looks for a byte-order mark first.
 * Otherwise it reads the charset parameter of the Content-Type and maps that label to an encoding
 * name through the label table. UTF-8 is read directly, and other encodings go to ICU, with the
 * few names ICU spells differently translated first. UTF-8 input and every ICU failure end in
 * decode_utf8_lossy.
 */
#include "mcp_server/request/charset.hpp"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <map>
#include <memory>
#include <vector>

#include "http/request.hpp"
#include "mcp_server/unicode_text.hpp"
#include "support/utf8.hpp"

namespace corvane::mcp {

namespace {

// One encoding's canonical name with each label that selects it; the labels are lowercase, as
// encoding_for_label compares them after lowering its input.
struct EncodingLabels {
  std::string_view name;
  std::vector<std::string_view> labels;
};

// The Encoding Standard's table of encodings and their labels.
const std::vector<EncodingLabels>& encoding_table() {
  // Built once on first use; lookups scan it in order, and the first matching label wins.
  static const std::vector<EncodingLabels> table = {
      {"UTF-8",
       {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {"IBM866", {"866", "cp866", "csibm866", "ibm866"}},
      {"ISO-8859-2",
       {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
        "iso_8859-2:1987", "l2", "latin2"}},
      {"ISO-8859-3",
       {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
        "iso_8859-3:1988", "l3", "latin3"}},
      {"ISO-8859-4",
       {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
        "iso_8859-4:1988", "l4", "latin4"}},
      {"ISO-8859-5",
       {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
        "iso_8859-5", "iso_8859-5:1988"}},
      {"ISO-8859-6",
       {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
        "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
        "iso_8859-6", "iso_8859-6:1987"}},
      {"ISO-8859-7",
       {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
        "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {"ISO-8859-8",
       {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
        "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {"ISO-8859-8-I", {"csiso88598i", "iso-8859-8-i", "logical"}},
      {"ISO-8859-10",
       {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {"ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
      {"ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
      {"ISO-8859-15",
       {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      {"ISO-8859-16", {"iso-8859-16"}},
      {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {"KOI8-U", {"koi8-ru", "koi8-u"}},
      {"macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {"windows-874",
       {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {"windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
      {"windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
      {"windows-1252",
       {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
        "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
        "us-ascii", "windows-1252", "x-cp1252"}},
      {"windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
      {"windows-1254",
       {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
        "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
      {"windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
      {"windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
      {"windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
      {"windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
      {"x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
      {"GBK",
       {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
        "iso-ir-58", "x-gbk"}},
      {"gb18030", {"gb18030"}},
      {"Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
      {"Shift_JIS",
       {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
        "x-sjis"}},
      {"EUC-KR",
       {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
        "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
      {"replacement",
       {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr",
        "replacement"}},
      {"UTF-16BE", {"unicodefffe", "utf-16be"}},
      {"UTF-16LE",
       {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
      {"x-user-defined", {"x-user-defined"}},
  };
  return table;
}

// The converter that serves an encoding of the table; ICU's names differ for a few.
std::string_view converter_name(std::string_view encoding) {
  if (encoding == "IBM866") return "ibm-866";
  if (encoding == "ISO-8859-8-I") return "ISO-8859-8";
  if (encoding == "Big5") return "Big5-HKSCS";
  if (encoding == "EUC-KR") return "windows-949";
  // Every other canonical name goes to ICU unchanged.
  return encoding;
}

// Only these five ASCII characters count as white space; vertical tab and non-ASCII spaces are
// kept.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Decodes in two ICU steps, bytes to UTF-16 and then UTF-16 to UTF-8. Any failure, including a
// converter ICU cannot open, falls back to reading the bytes as UTF-8 with replacements.
std::string convert_with_icu(std::string_view bytes, std::string_view encoding) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(
      ucnv_open(std::string(converter_name(encoding)).c_str(), &status));
  if (U_FAILURE(status)) return decode_utf8_lossy(bytes);
  // The first guess is two UTF-16 units per byte plus slack. On overflow ICU still reports the
  // length it needs, and the second call gets exactly that plus one for the terminator.
  std::u16string units(bytes.size() * 2 + 16, u'\0');
  status = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                                 bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    units.assign(static_cast<std::size_t>(length) + 1, u'\0');
    status = U_ZERO_ERROR;
    length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                           bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  }
  if (U_FAILURE(status)) return decode_utf8_lossy(bytes);
  // Each UTF-16 unit becomes at most three UTF-8 bytes (a surrogate pair gives four bytes for two
  // units), so three per unit plus slack is enough.
  std::string out(static_cast<std::size_t>(length) * 3 + 4, '\0');
  int32_t written = 0;
  status = U_ZERO_ERROR;
  // Unpaired surrogates are written as U+FFFD instead of failing the conversion.
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, units.data(), length,
                     0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return decode_utf8_lossy(bytes);
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Bytes below 0x80 are kept as they are. Each byte b from 0x80 up becomes code point 0xF780 + (b -
// 0x80), written as three UTF-8 bytes: 0x80 gives U+F780, written EF 9E 80, and 0xFF gives U+F7FF,
// written EF 9F BF.
std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
      continue;
    }
    const char32_t cp = 0xF780 + (byte - 0x80);
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  // The label is trimmed of ASCII white space and only A-Z are lowered, so " Latin1 " finds
  // "latin1" and returns "windows-1252".
  std::string wanted(trim(label));
  for (char& c : wanted) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& entry : encoding_table()) {
    for (auto known : entry.labels) {
      if (known == wanted) return entry.name;
    }
  }
  return std::nullopt;
}

std::optional<std::string> charset_parameter(std::string_view content_type) {
  // Any byte outside printable ASCII other than tab refuses the whole value.
  for (const char c : content_type) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  std::string_view rest = content_type;
  const std::size_t semi = rest.find(';');
  // The essence is the part before the first semicolon and must be two header tokens around a
  // slash; "text/html" passes and "text" does not.
  const std::string_view essence = trim(rest.substr(0, semi));
  const std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos || !http::is_header_token(essence.substr(0, slash)) ||
      !http::is_header_token(essence.substr(slash + 1))) {
    return std::nullopt;
  }
  // A valid media type with no parameters has no charset.
  if (semi == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(semi + 1);
  // Parameters are split at each semicolon, and one without an equals sign is skipped. The first
  // whose name is charset in any case decides, even when its label turns out unknown.
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view parameter = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!ascii_iequal(trim(parameter.substr(0, equals)), "charset")) continue;
    std::string_view value = trim(parameter.substr(equals + 1));
    // Quotes are removed only when both ends carry one: "text/html; Charset=\"ISO-8859-1\""
    // answers ISO-8859-1, which encoding_for_label maps to windows-1252.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

std::string decode_body(std::string_view bytes, const std::optional<std::string>& content_type) {
  // A byte-order mark is checked first and wins over any charset; the mark itself is dropped
  // before decoding.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return decode_utf8_lossy(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return convert_with_icu(bytes.substr(2), "UTF-16LE");
  if (bytes.substr(0, 2) == "\xFE\xFF") return convert_with_icu(bytes.substr(2), "UTF-16BE");
  std::string_view encoding = "UTF-8";
  if (content_type) {
    if (auto charset = charset_parameter(*content_type)) {
      // An absent, unparsable or unknown charset leaves UTF-8.
      if (auto known = encoding_for_label(*charset)) encoding = *known;
    }
  }
  if (encoding == "UTF-8") return decode_utf8_lossy(bytes);
  // The replacement encoding turns any non-empty body into a single replacement character and an
  // empty body into empty text.
  if (encoding == "replacement") return bytes.empty() ? "" : "\xEF\xBF\xBD";
  if (encoding == "x-user-defined") return decode_user_defined(bytes);
  return convert_with_icu(bytes, encoding);
}

}  // namespace corvane::mcp
