// One pass over the answer with simdjson's on-demand parser: every channel
// object becomes an entity as soon as its members have been read, and the
// rest of the answer is checked on the way (valid JSON, nesting within the
// limit), so a fault anywhere gives the same outcome as a parser that builds
// the whole document first. A 50,000-channel answer takes tens of
// milliseconds instead of a map per channel and a second conversion pass.
#include "portal/catalogue/live_answer.h"

#include "core/platform/huge_pages.h"
#include "core/platform/log.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {
namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;

// One member of an object, as the entities read it.
struct Member {
    enum class Kind { Absent, Null, Text, Number, Other };
    Kind kind = Kind::Absent;
    const char *typeName = "null"; // the JSON type, for the logo's error
    std::string_view view;          // Text: the unescaped bytes (in the parser's buffer)
    std::string rendered;           // Number and Other: the text form

    bool present() const { return kind != Kind::Absent && kind != Kind::Null; }
    std::string_view utf8() const { return kind == Kind::Text ? view : std::string_view(rendered); }
    // The text form; empty when absent or null.
    QString text() const
    {
        const std::string_view s = present() ? utf8() : std::string_view();
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    // A text or a number with a non-empty text form: how a category
    // identifier may be written.
    bool isIdentifier() const { return (kind == Kind::Text || kind == Kind::Number) && !utf8().empty(); }
    // A whole number written as a JSON integer or as decimal text (white
    // space around it and a sign allowed); nothing for any other value,
    // reals included.
    std::optional<qint64> wholeNumber() const
    {
        if (kind != Kind::Text && kind != Kind::Number)
            return std::nullopt;
        std::string_view s = utf8();
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        bool negative = false;
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
            negative = s.front() == '-';
            s.remove_prefix(1);
        }
        if (s.empty() || s.size() > 18)
            return std::nullopt;
        qint64 value = 0;
        for (const char c : s) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return negative ? -value : value;
    }
};

// First present member among `members`, in order.
const Member *firstOf(std::initializer_list<const Member *> members)
{
    for (const Member *m : members) {
        if (m->present())
            return m;
    }
    return nullptr;
}

QString textOf(const Member *m) { return m ? m->text() : QString(); }

// Position of `key` in `keys`, or keys.size().
template <std::size_t N>
std::size_t slotOf(const std::array<std::string_view, N> &keys, std::string_view key)
{
    std::size_t slot = 0;
    while (slot < N && keys[slot] != key)
        ++slot;
    return slot;
}

// The text between the quotes at `p` when it has no escape, without copying
// it; false when it has one (the parser unescapes and checks those). A raw
// control character is malformed JSON: *bad is set.
bool plainText(const char *p, std::string_view *out, bool *bad)
{
    const char *q = p;
    for (;; ++q) {
        const auto c = static_cast<unsigned char>(*q);
        if (c == '"')
            break;
        if (c == '\\')
            return false;
        if (c < 0x20) {
            *bad = true;
            return false;
        }
    }
    *out = std::string_view(p, std::size_t(q - p));
    return true;
}

// Walks values, checking them as it goes. Every function returns false once
// the answer is known to be unusable; `error` and `message` then say why.
class Walker
{
public:
    JsonParse::Error error = JsonParse::Error::None;
    QString message;
    std::size_t answerBytes = 0;

    bool fail(error_code e)
    {
        error = JsonParse::Error::Syntax;
        message = jsonSyntaxMessage(QString::fromUtf8(simdjson::error_message(e)));
        return false;
    }

    bool tooDeep()
    {
        error = JsonParse::Error::TooDeep;
        message = jsonTooDeepMessage(kMaxJsonDepth);
        return false;
    }

    // Opening a container inside `depth` open ones.
    bool canOpen(int depth) { return depth + 1 <= kMaxJsonDepth || tooDeep(); }

    // The key of a field: most keys are read in place, the rare one with an
    // escape is unescaped (and checked) by the parser.
    bool key(od::field &f, std::string_view &out)
    {
        bool bad = false;
        if (plainText(f.key().raw(), &out, &bad))
            return true;
        if (bad)
            return fail(simdjson::UNESCAPED_CHARS);
        if (const error_code e = f.unescaped_key().get(out))
            return fail(e);
        return true;
    }

    // One step of an object's fields: the field and its key.
    bool field(simdjson::simdjson_result<od::field> &step, od::field *&out, std::string_view &name)
    {
        if (const error_code e = step.error())
            return fail(e);
        out = &step.value_unsafe();
        return key(*out, name);
    }

    // Checks a value nobody reads; `depth`: containers open around it.
    bool skip(od::value value, int depth)
    {
        od::json_type type;
        if (const error_code e = value.type().get(type))
            return fail(e);
        switch (type) {
        case od::json_type::array: {
            if (!canOpen(depth))
                return false;
            od::array array;
            if (const error_code e = value.get_array().get(array))
                return fail(e);
            for (auto element : array) {
                od::value v;
                if (const error_code e = element.get(v))
                    return fail(e);
                if (!skip(v, depth + 1))
                    return false;
            }
            return true;
        }
        case od::json_type::object: {
            if (!canOpen(depth))
                return false;
            od::object object;
            if (const error_code e = value.get_object().get(object))
                return fail(e);
            for (auto step : object) {
                od::field *f = nullptr;
                std::string_view name;
                if (!field(step, f, name) || !skip(f->value(), depth + 1))
                    return false;
            }
            return true;
        }
        default: {
            Member ignored;
            return read(value, depth, ignored);
        }
        }
    }

    // Reads a value into `out`; lists and objects are rendered as compact
    // JSON (they are never what a portal means, so they are rare).
    bool read(od::value value, int depth, Member &out)
    {
        out = Member();
        od::json_type type;
        if (const error_code e = value.type().get(type))
            return fail(e);
        switch (type) {
        case od::json_type::string: {
            out.kind = Member::Kind::Text;
            out.typeName = "string";
            // Read in place when it has no escape.
            bool bad = false;
            if (plainText(value.raw_json_token().data() + 1, &out.view, &bad)) {
                // Stepped over here, so that what follows is checked where
                // it stands (a value left unread is skipped leniently).
                od::raw_json_string ignored;
                if (const error_code e = value.get_raw_json_string().get(ignored))
                    return fail(e);
                return true;
            }
            if (bad)
                return fail(simdjson::UNESCAPED_CHARS);
            if (const error_code e = value.get_string().get(out.view))
                return fail(e);
            return true;
        }
        case od::json_type::number:
            out.kind = Member::Kind::Number;
            out.typeName = "number";
            return number(value, out.rendered);
        case od::json_type::boolean: {
            bool b = false;
            if (const error_code e = value.get_bool().get(b))
                return fail(e);
            out.kind = Member::Kind::Other;
            out.typeName = "boolean";
            out.rendered = b ? "true" : "false";
            return true;
        }
        case od::json_type::null: {
            bool isNull = false;
            if (const error_code e = value.is_null().get(isNull))
                return fail(e);
            if (!isNull)
                return fail(simdjson::N_ATOM_ERROR);
            out.kind = Member::Kind::Null;
            return true;
        }
        case od::json_type::array:
        case od::json_type::object: {
            if (!canOpen(depth))
                return false;
            const bool isArray = type == od::json_type::array;
            std::string_view raw;
            error_code e;
            if (isArray) {
                od::array a;
                if (!(e = value.get_array().get(a)))
                    e = a.raw_json().get(raw);
            } else {
                od::object o;
                if (!(e = value.get_object().get(o)))
                    e = o.raw_json().get(raw);
            }
            if (e)
                return fail(e);
            // The slice is checked and rendered by the bounded reader, with
            // the depth that is left.
            const JsonParse parsed = parseJson(raw, BadUtf8::Reject, kMaxJsonDepth - depth);
            if (!parsed.ok()) {
                error = parsed.error;
                message = parsed.message;
                return false;
            }
            out.kind = Member::Kind::Other;
            out.typeName = isArray ? "array" : "object";
            out.rendered = jsonTextForm(parsed.value).toStdString();
            return true;
        }
        }
        return fail(simdjson::TAPE_ERROR);
    }

private:
    // The text form of a number: integers in decimal, reals with their
    // fraction ("1.0"), as the reference JSON reader renders them.
    bool number(od::value &value, std::string &out)
    {
        // Every value is read to its end (a number left unread would be
        // skipped leniently, and what follows it not checked).
        const std::string_view token = value.raw_json_token();
        od::number_type type;
        if (const error_code e = value.get_number_type().get(type))
            return fail(e);
        if (type == od::number_type::signed_integer) {
            int64_t v = 0;
            if (!value.get_int64().get(v)) {
                out = std::to_string(v);
                return true;
            }
        } else if (type == od::number_type::unsigned_integer) {
            uint64_t v = 0;
            if (!value.get_uint64().get(v)) {
                out = std::to_string(v);
                return true;
            }
        }
        double d = 0;
        if (const error_code e = value.get_double().get(d))
            return fail(e);
        if (type == od::number_type::floating_point_number) {
            out = nlohmann::json(d).dump();
            return true;
        }
        // Integers beyond 64 bits, which the reference reader takes as reals.
        std::string_view text = token;
        while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'
                                 || text.back() == '\t'))
            text.remove_suffix(1);
        const JsonParse parsed = parseJson(text, BadUtf8::Reject, 1);
        if (!parsed.ok() || !parsed.value.is_number())
            return fail(simdjson::NUMBER_ERROR);
        out = jsonTextForm(parsed.value).toStdString();
        return true;
    }
};

// Readers take the members one kind of entity needs from each object of a
// list (kKeys names them), build the entity after each object, and hand the
// list over at the end.
struct CategoryReader {
    static constexpr std::array<std::string_view, 5> kKeys{"category_id", "categoryId", "category_name",
                                                           "categoryName", "name"};
    std::array<Member, kKeys.size()> members;
    LiveCategoryList list;

    bool wantsList(std::string_view) const { return false; }
    void prepare(std::size_t) {}
    bool readList(Walker &, od::value, int) { return true; }

    void reset() { members.fill(Member()); }
    // Called after each object; false stops building (never for categories).
    bool finish()
    {
        LiveCategory c;
        c.categoryId = textOf(firstOf({&members[0], &members[1]}));
        if (c.categoryId.isEmpty())
            return true;
        c.categoryName = textOf(firstOf({&members[2], &members[3], &members[4]}));
        list.append(std::move(c));
        return true;
    }

    LoadResult<LiveCategoryList> take() { return {std::move(list), LoadError::None, {}}; }
};

struct StreamReader {
    static constexpr std::array<std::string_view, 10> kKeys{
        "stream_id", "streamId", "name", "stream_icon", "streamIcon", "category_id",
        "num", "epg_channel_id", "tv_archive", "tv_archive_duration"};
    enum Slot { kStreamId, kStreamIdCamel, kName, kIcon, kIconCamel, kCategoryId, kNum, kEpgId, kArchive, kArchiveDays };
    std::array<Member, kKeys.size()> members;
    // "category_ids": the identifiers of a list, when the member is one.
    bool hasIdList = false;
    std::vector<std::string> idList;

    // Channel numbers beyond this (nine digits) are no numbers a remote
    // could type; archives are kept for days, not decades.
    static constexpr qint64 kMaxNum = 999'999'999;
    static constexpr qint64 kMaxArchiveDays = 3650;

    std::string categoryId; // UTF-8; empty: keep every channel
    LiveStreamList list;
    std::shared_ptr<PackedTexts> texts; // made by prepare()
    qsizetype dropped = 0;
    QString iconError;

    bool wantsList(std::string_view key) const { return key == "category_ids"; }

    // Before the first channel; `answerBytes` bounds the texts to come.
    void prepare(std::size_t answerBytes) { texts = std::make_shared<PackedTexts>(qsizetype(answerBytes)); }

    bool readList(Walker &walker, od::value value, int depth)
    {
        hasIdList = false;
        idList.clear();
        od::json_type type;
        if (const error_code e = value.type().get(type))
            return walker.fail(e);
        if (type != od::json_type::array)
            return walker.skip(value, depth);
        if (!walker.canOpen(depth))
            return false;
        od::array array;
        if (const error_code e = value.get_array().get(array))
            return walker.fail(e);
        hasIdList = true;
        for (auto element : array) {
            od::value v;
            if (const error_code e = element.get(v))
                return walker.fail(e);
            Member m;
            if (!walker.read(v, depth + 1, m))
                return false;
            if (m.isIdentifier())
                idList.emplace_back(m.utf8());
        }
        return true;
    }

    void reset()
    {
        members.fill(Member());
        hasIdList = false;
        idList.clear();
    }

    // Whether the channel belongs to the category asked for by its own
    // "category_id" or "category_ids"; unknown when it carries neither.
    std::optional<bool> inCategory() const
    {
        bool carries = false;
        const Member &single = members[kCategoryId];
        if (single.isIdentifier()) {
            if (single.utf8() == categoryId)
                return true;
            carries = true;
        }
        for (const std::string &id : idList) {
            if (id == categoryId)
                return true;
            carries = true;
        }
        if (!carries)
            return std::nullopt;
        return false;
    }

    bool finish()
    {
        // Some servers ignore the category asked for and answer the whole
        // catalogue: channels that say they belong elsewhere are left out,
        // whatever else is wrong with them.
        if (!categoryId.empty() && inCategory() == false) {
            ++dropped;
            return true;
        }
        // The logo must be text: the second key is only consulted when the
        // first is absent or null, and any other type fails the whole list.
        const Member *icon = firstOf({&members[kIcon], &members[kIconCamel]});
        if (icon && icon->kind != Member::Kind::Text) {
            iconError = QStringLiteral("stream_icon: expected text, got %1").arg(QLatin1String(icon->typeName));
            return false;
        }
        const Member *id = firstOf({&members[kStreamId], &members[kStreamIdCamel]});
        if (!id || id->utf8().empty())
            return true;
        const Member &name = members[kName];
        const std::string_view nameText = name.present() ? name.utf8() : std::string_view();
        const std::string_view iconText = icon ? icon->utf8() : std::string_view();
        const std::string_view categoryText = ownCategory();
        const Member &epg = members[kEpgId];
        const std::string_view epgText = epg.isIdentifier() ? epg.utf8() : std::string_view();
        texts->reserve(qsizetype(id->utf8().size() + nameText.size() + iconText.size() + categoryText.size()
                                 + epgText.size()),
                       5);
        LiveStream s;
        s.streamId = texts->add(id->utf8());
        s.name = texts->add(nameText);
        if (icon)
            s.streamIcon = texts->add(iconText);
        if (!categoryText.empty())
            s.categoryId = texts->add(categoryText);
        if (!epgText.empty())
            s.epgChannelId = texts->add(epgText);
        // Portals that do not number their channels send 0 for all of them.
        if (const std::optional<qint64> num = members[kNum].wholeNumber(); num && *num > 0 && *num <= kMaxNum)
            s.num = int(*num);
        const Member &archive = members[kArchive];
        if (archive.kind == Member::Kind::Other && archive.rendered == "true")
            s.hasArchive = true;
        else if (const std::optional<qint64> flag = archive.wholeNumber())
            s.hasArchive = *flag != 0;
        if (const std::optional<qint64> days = members[kArchiveDays].wholeNumber(); days && *days > 0)
            s.archiveDays = int(std::min<qint64>(*days, kMaxArchiveDays));
        list.append(std::move(s));
        return true;
    }

    // The channel's own category: "category_id", else the first of
    // "category_ids", else the category asked for (the channel is in its
    // list only because it names no other).
    std::string_view ownCategory() const
    {
        if (members[kCategoryId].isIdentifier())
            return members[kCategoryId].utf8();
        if (!idList.empty())
            return idList.front();
        return categoryId;
    }

    LoadResult<LiveStreamList> take()
    {
        if (!iconError.isEmpty())
            return {{}, LoadError::MalformedAnswer, iconError};
        if (dropped > 0)
            log(QStringLiteral("⚠️ El servidor no filtró la categoría %1: %2 canales de otras categorías descartados.")
                    .arg(QString::fromStdString(categoryId))
                    .arg(dropped));
        return {std::move(list), LoadError::None, {}};
    }
};

// The objects of one list, each read by `reader`; other elements are only
// checked. Once the reader stops building, the rest is still checked.
template <typename Reader>
bool readObjects(Walker &walker, od::value listValue, int depth, Reader &reader)
{
    od::array array;
    if (const error_code e = listValue.get_array().get(array))
        return walker.fail(e);
    // Room for as many entries as the answer could hold (an entry takes
    // some 200 bytes or more): pages never written cost no memory, and the
    // list never moves while it grows.
    reader.list.reserve(qsizetype(walker.answerBytes / 128) + 16);
    preferHugePages(reader.list.data(), reader.list.capacity() * qsizetype(sizeof(*reader.list.data())));
    reader.prepare(walker.answerBytes);
    bool building = true;
    for (auto element : array) {
        od::value v;
        if (const error_code e = element.get(v))
            return walker.fail(e);
        od::json_type type;
        if (const error_code e = v.type().get(type))
            return walker.fail(e);
        if (type != od::json_type::object || !building) {
            if (!walker.skip(v, depth + 1))
                return false;
            continue;
        }
        if (!walker.canOpen(depth + 1))
            return false;
        od::object object;
        if (const error_code e = v.get_object().get(object))
            return walker.fail(e);
        reader.reset();
        for (auto step : object) {
            od::field *f = nullptr;
            std::string_view key;
            if (!walker.field(step, f, key))
                return false;
            // A repeated key: the last one counts.
            const std::size_t slot = slotOf(Reader::kKeys, key);
            bool ok;
            if (slot < Reader::kKeys.size())
                ok = walker.read(f->value(), depth + 2, reader.members[slot]);
            else if (reader.wantsList(key))
                ok = reader.readList(walker, f->value(), depth + 2);
            else
                ok = walker.skip(f->value(), depth + 2);
            if (!ok)
                return false;
        }
        building = reader.finish();
    }
    return true;
}

// A document that is one text, number, boolean or null: checked whole by
// the reference reader (there is no list to build, only the outcome).
bool checkScalarRoot(Walker &walker, std::string_view document)
{
    const JsonParse parsed = parseJson(document, BadUtf8::Replace, kMaxJsonDepth);
    if (parsed.ok())
        return true;
    walker.error = parsed.error;
    walker.message = parsed.message;
    return false;
}

// The answer's list: the root when it is one, or the first non-null of
// "categories", "streams" and "data" of a root object (a non-list there is
// not skipped in favour of a later key). Each candidate list of an object
// is read as it comes, since a later key may decide which one counts.
template <typename Reader>
bool readAnswer(Walker &walker, od::document &doc, Reader &reader)
{
    od::json_type type;
    if (const error_code e = doc.type().get(type))
        return walker.fail(e);
    if (type == od::json_type::array) {
        od::value root;
        if (const error_code e = doc.get_value().get(root))
            return walker.fail(e);
        if (!walker.canOpen(0))
            return false;
        return readObjects(walker, root, 0, reader);
    }
    if (type != od::json_type::object)
        return walker.fail(simdjson::TAPE_ERROR); // a lone value is seen before
    if (!walker.canOpen(0))
        return false;
    od::object root;
    if (const error_code e = doc.get_object().get(root))
        return walker.fail(e);
    static constexpr std::array<std::string_view, 3> kWrappers{"categories", "streams", "data"};
    enum class Seen { Absent, Null, List, Other };
    std::array<Seen, 3> seen{Seen::Absent, Seen::Absent, Seen::Absent};
    std::array<std::optional<Reader>, 3> lists;
    for (auto step : root) {
        od::field *f = nullptr;
        std::string_view key;
        if (!walker.field(step, f, key))
            return false;
        const std::size_t slot = slotOf(kWrappers, key);
        if (slot == kWrappers.size()) {
            if (!walker.skip(f->value(), 1))
                return false;
            continue;
        }
        od::value v = f->value();
        od::json_type t;
        if (const error_code e = v.type().get(t))
            return walker.fail(e);
        lists[slot].reset();
        if (t == od::json_type::array) {
            if (!walker.canOpen(1))
                return false;
            lists[slot].emplace(reader); // a fresh reader with the same settings
            if (!readObjects(walker, v, 1, *lists[slot]))
                return false;
            seen[slot] = Seen::List;
            continue;
        }
        Member m;
        if (!walker.read(v, 1, m))
            return false;
        seen[slot] = m.kind == Member::Kind::Null ? Seen::Null : Seen::Other;
    }
    for (std::size_t slot = 0; slot < kWrappers.size(); ++slot) {
        if (seen[slot] == Seen::Absent || seen[slot] == Seen::Null)
            continue;
        if (seen[slot] == Seen::List)
            reader = std::move(*lists[slot]);
        break;
    }
    return true;
}

template <typename Reader>
bool decode(QByteArray &bytes, Walker &walker, Reader &reader)
{
    // The parser reads a little past the end: room is made in place when
    // the buffer has none to spare.
    if (bytes.capacity() - bytes.size() < qsizetype(simdjson::SIMDJSON_PADDING))
        bytes.reserve(bytes.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    // A byte-order mark at the start is skipped, as the reference reader does.
    const std::size_t bom = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const std::string_view whole(bytes.constData() + bom, std::size_t(bytes.size()) - bom);
    const std::size_t first = whole.find_first_not_of(" \t\r\n");
    // A lone value: nothing to take, only the outcome to tell.
    if (first == std::string_view::npos || (whole[first] != '[' && whole[first] != '{'))
        return checkScalarRoot(walker, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    simdjson::padded_string mended;
    simdjson::padded_string_view input(bytes.data() + bom, whole.size(), std::size_t(bytes.capacity()) - bom);
    od::parser parser;
    od::document doc;
    error_code e = parser.iterate(input).get(doc);
    if (e == simdjson::UTF8_ERROR) {
        // Malformed UTF-8 is replaced, as in every other answer.
        const std::string text = mendUtf8(whole);
        mended = simdjson::padded_string(text);
        e = parser.iterate(mended).get(doc);
    }
    if (e)
        return walker.fail(e);
    walker.answerBytes = whole.size();
    if (!readAnswer(walker, doc, reader))
        return false;
    // Only white space may follow the value.
    const char *trailing = nullptr;
    if (doc.current_location().get(trailing) != simdjson::OUT_OF_BOUNDS)
        return walker.fail(simdjson::TRAILING_CONTENT);
    return true;
}

template <typename List, typename Reader>
DecodedAnswer<List> decodeAnswer(QByteArray bytes, Reader reader)
{
    DecodedAnswer<List> out;
    if (bytes.isEmpty())
        return out; // no body: no value
    Walker walker;
    // A NUL byte ends the answer, as it always has for our JSON reader:
    // whatever follows one is not looked at.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes.truncate(nul);
    bool ok = false;
    try {
        ok = !bytes.isEmpty() ? decode(bytes, walker, reader) : walker.fail(simdjson::EMPTY);
    } catch (const std::bad_alloc &) {
        walker.error = JsonParse::Error::Syntax;
        walker.message = QStringLiteral("JSON answer too large to decode");
    }
    if (!ok) {
        out.jsonError = walker.error;
        out.message = walker.message;
        return out;
    }
    out.result = reader.take();
    return out;
}

} // namespace

DecodedAnswer<LiveCategoryList> categoriesFromAnswer(QByteArray json)
{
    return decodeAnswer<LiveCategoryList>(std::move(json), CategoryReader());
}

DecodedAnswer<LiveStreamList> streamsFromAnswer(QByteArray json, const QString &categoryId)
{
    StreamReader reader;
    reader.categoryId = categoryId.toStdString();
    return decodeAnswer<LiveStreamList>(std::move(json), std::move(reader));
}

} // namespace orvo
