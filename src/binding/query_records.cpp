/*
 * Serialises query results by hand into JSON arrays of objects. Each record type has a
 * write_record overload that drives a RecordWriter: the writer opens the object, emits each key
 * with a separating comma in a fixed order, and closes the object only when close() is called.
 * write_array wraps the records in brackets and separates them with commas. Floats go through
 * append_json_float, which writes non-finite values as null and keeps a decimal point or an
 * exponent so the value reads back as a float.
 */
#include "binding/query_records.h"

#include <charconv>
#include <cmath>

namespace tarnwick {
namespace {

// Writes `"key":` (a separating comma first unless it is the record's first key).
struct RecordWriter {
    // Everything is appended to the caller's string, so the writer must not outlive it.
    std::string& out;
    // Suppresses the comma before the record's first key only.
    bool first = true;

    // The opening brace is written at construction; there is no destructor, so each record must
    // call close() to balance it.
    explicit RecordWriter(std::string& o) : out(o) { out += '{'; }
    void key(std::string_view k) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, k);
        out += ':';
    }
    // The comma operator runs key() before the value is appended, so the key always precedes its
    // value.
    void text(std::string_view k, std::string_view v) { key(k), append_json_string(out, v); }
    void unsigned_number(std::string_view k, std::uint64_t v) { key(k), out += std::to_string(v); }
    void boolean(std::string_view k, bool v) { key(k), out += v ? "true" : "false"; }
    void number(std::string_view k, double v) { key(k), append_json_float(out, v); }
    // An absent value still writes the key, followed by JSON null, so every record of a type has
    // the same keys.
    void optional_text(std::string_view k, const std::optional<std::string_view>& v) {
        key(k);
        if (v) append_json_string(out, *v);
        else out += "null";
    }
    void optional_signed(std::string_view k, const std::optional<std::int64_t>& v) {
        key(k);
        if (v) out += std::to_string(*v);
        else out += "null";
    }
    void close() { out += '}'; }
};

void write_record(std::string& out, const NodeHit& r) {
    RecordWriter w(out);
    w.unsigned_number("id", r.id);
    w.text("qname", r.qname);
    w.text("name", r.name);
    w.text("kind", r.kind);
    w.number("score", r.score);
    w.optional_text("file", r.file);
    w.optional_signed("line", r.line);
    w.close();
}

void write_record(std::string& out, const BlastRecord& r) {
    RecordWriter w(out);
    w.unsigned_number("id", r.id);
    w.text("qname", r.qname);
    w.text("name", r.name);
    w.text("kind", r.kind);
    w.text("reason", r.reason);
    w.unsigned_number("depth", r.depth);
    w.number("score", r.score);
    w.boolean("live", r.live);
    w.optional_text("file", r.file);
    w.optional_signed("line", r.line);
    w.close();
}

void write_record(std::string& out, const CrossStackHop& r) {
    RecordWriter w(out);
    w.unsigned_number("depth", r.depth);
    w.text("mechanism", r.mechanism);
    w.boolean("cross_service", r.cross_service);
    w.text("from_qname", r.from_qname);
    w.text("to_qname", r.to_qname);
    w.text("to_kind", r.to_kind);
    w.optional_text("to_file", r.to_file);
    w.optional_signed("to_line", r.to_line);
    w.close();
}

void write_record(std::string& out, const CoverageNote& r) {
    RecordWriter w(out);
    w.text("language", r.language);
    w.text("edge_category", r.edge_category);
    w.text("note", r.note);
    w.text("verify", r.verify);
    w.unsigned_number("edges_found", r.edges_found);
    w.close();
}

// An empty span gives "[]"; the reserve only sets initial capacity, and no path here returns an
// error.
template <class Record>
Result<std::string> write_array(std::span<const Record> records) {
    std::string out;
    out.reserve(128);
    out += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i) out += ',';
        write_record(out, records[i]);
    }
    out += ']';
    return out;
}

}  // namespace

void append_json_float(std::string& out, double value) {
    // NaN and infinities have no JSON number form, so they become null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Zero is handled apart from the digit path so that its sign survives: -0.0 stays "-0.0".
    if (value == 0.0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits in scientific form: d[.ddd]e[+-]x.
    char buffer[64];
    // The absolute value gives the shortest round-trip digits: 1234.5 gives "1.2345e+03", so
    // digits holds "12345" and the exponent is 3.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const auto e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at))
        if (c != '.') digits += c;
    int exponent = 0;
    // A leading '+' is skipped because from_chars for integers does not accept one.
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(), exponent);

    if (value < 0) out += '-';
    const int count = static_cast<int>(digits.size());
    // Exponents from -5 to 15 print in fixed notation; for example 0.00012 (digits "12", exponent
    // -4) becomes "0." plus three zeros plus "12".
    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (count > exponent + 1) {
            out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
            out += '.';
            out.append(digits, static_cast<std::size_t>(exponent + 1));
        } else {
            out += digits;
            out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
            out += ".0";
        }
        return;
    }
    // Outside that range the output stays scientific without exponent padding: 1.5e20 gives
    // "1.5e+20", and 1e-7 gives "1e-7".
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    out += std::to_string(exponent < 0 ? -exponent : exponent);
}

Result<std::string> write_json_array(std::span<const NodeHit> records) { return write_array(records); }
Result<std::string> write_json_array(std::span<const BlastRecord> records) { return write_array(records); }
Result<std::string> write_json_array(std::span<const CrossStackHop> records) { return write_array(records); }
Result<std::string> write_json_array(std::span<const CoverageNote> records) { return write_array(records); }
// Same output as write_json_array for NodeHit records.
Result<std::string> node_hits_to_json(std::span<const NodeHit> records) { return write_json_array(records); }

}  // namespace tarnwick
