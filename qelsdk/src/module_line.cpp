/*
 * Turns the fields of one module line into a Module in its slot of the reading's layout.
 * read_module_line parses the three fixed fields, then hands the rest to read_words, which matches
 * each field to a row of module_words and remembers its value by row. Only when the words agree
 * with each other do the rows' take functions run, in table order, each changing the ModuleWords
 * built so far. The first fault found throws through the site, and the layout slot is written
 * last, so a bad line leaves the layout as it was.
 */
#include "layout_reading.h"
#include "output_span.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

namespace qelsdk {

namespace {

constexpr NumberWord slot_number{"slot", "slot number", {0, slot_count - 1}};
constexpr NumberWord channel_count{"channel count", "channel count", {1, max_channels}};
// Any unit a TCP gateway may pass on; an rtu bus narrows it once it is known.
constexpr NumberWord unit_number{"unit", "unit", {0, 255}};
constexpr NumberWord coil_number{"coil", "coil", {0, max_coil}};
constexpr NumberWord register_number{"register", "register", {0, max_register}};

struct KindWord {
    std::string_view word;
    Kind kind;
};

// The fault for an unknown kind in read_module_line spells these words out itself, so a new kind
// must be added there too.
constexpr KindWord kind_words[] = {{"do", Kind::digital}, {"mf", Kind::multi}};

// What the words after SLOT KIND CHANNELS have given.
struct ModuleWords {
    Module module;
    // Empty when no @BUS was given. It is a view, not a copy, so the line's text must outlive it.
    std::optional<std::string_view> bus;
};

void take_bus(std::string_view name, ModuleWords &words, const LineSite &site)
{
    check_bus_name(name, site);
    words.bus = name;
}

void take_unit(std::string_view text, ModuleWords &words, const LineSite &site)
{
    words.module.unit = static_cast<int>(ranged_number(text, unit_number, site));
}

void take_coil(std::string_view text, ModuleWords &words, const LineSite &site)
{
    words.module.address = static_cast<int>(ranged_number(text, coil_number, site));
}

// Sets the mapping as well as the address: take_function looks at the mapping to tell registers
// from coils. take_coil leaves the mapping as the module came.
void take_register(std::string_view text, ModuleWords &words, const LineSite &site)
{
    words.module.address = static_cast<int>(ranged_number(text, register_number, site));
    words.module.mapping = default_mapping(true);
}

void take_function(std::string_view text, ModuleWords &words, const LineSite &site)
{
    // Only junk is refused here; a number that matches no row reaches the last throw.
    long code = 0;
    if (parse_decimal(text, code) == Number::junk)
        throw site.fail("bad fc " + quoted(text));
    // Only the functions of the table coil= or reg= chose fit.
    const bool registers = is_register_mapping(words.module.mapping);
    // Gathers the functions of the chosen table as they fail to match, so the list is complete by
    // the time the fault is thrown.
    std::string want;
    for (const MappingFunction &f : mapping_functions) {
        if (f.registers != registers)
            continue;
        if (f.function == code) {
            words.module.mapping = f.mapping;
            return;
        }
        want += (want.empty() ? "" : " or ") + std::to_string(f.function);
    }
    throw site.fail("fc=" + std::string(text) + " does not fit " + (registers ? "registers" : "coils") +
                    " (want " + want + ")");
}

void take_verify(std::string_view, ModuleWords &words, const LineSite &)
{
    words.module.verify = true;
}

// The fault texts and the array in read_words take their size and order from the table, so a new
// word needs just a row and its take function.
struct ModuleWord {
    std::string_view word; // how a field with it starts, or the whole field
    bool takes_value;      // the field goes on after the word
    const char *label;     // as faults name it
    const char *form;      // as the list of words shows it
    // read_words takes a word with false here as the one that puts the module on a bus.
    bool bus_only;         // meaningless on the simulated backplane
    // Naming the clash in one of the two rows is enough: coil= names reg=, and reg= names nothing.
    const char *clashes;   // the label of a word it may not go with, or nullptr
    void (*take)(std::string_view value, ModuleWords &words, const LineSite &site);
};

// Each at most once, in any order; taken in this order, so that fc= comes
// after the coil= or reg= whose outputs it must fit.
constexpr ModuleWord module_words[] = {
    {"@", true, "@BUS", "@BUS", false, nullptr, take_bus},
    {"unit=", true, "unit=", "unit=U", true, nullptr, take_unit},
    {"coil=", true, "coil=", "coil=A", true, "reg=", take_coil},
    {"reg=", true, "reg=", "reg=A", true, nullptr, take_register},
    {"fc=", true, "fc=", "fc=N", true, nullptr, take_function},
    {"verify", false, "verify", "verify", true, nullptr, take_verify},
};
constexpr std::size_t word_count = std::size(module_words);

// "@BUS, unit=U, ... or verify".
std::string word_forms()
{
    std::string forms;
    for (std::size_t i = 0; i < word_count; ++i)
        forms += (i == 0 ? "" : i + 1 == word_count ? " or " : ", ") +
                 std::string(module_words[i].form);
    return forms;
}

// A word that takes a value matches by its start, so a bare "unit=" is found and its empty value
// goes to take_unit. "verify" must be the whole field: "verify=1" is unknown.
const ModuleWord *word_of(std::string_view field)
{
    for (const ModuleWord &w : module_words)
        if (w.takes_value ? starts_with(field, w.word) : field == w.word)
            return &w;
    return nullptr;
}

// Compares text, not pointers. The result for an unknown label is past the end of the array in
// read_words, so each clashes entry must be a label of the table.
std::size_t index_of_label(std::string_view label)
{
    for (std::size_t i = 0; i < word_count; ++i)
        if (module_words[i].label == label)
            return i;
    return word_count;
}

// The module's words, each checked against the others, on top of module.
ModuleWords read_words(const Fields &fields, const Module &module, const LineSite &site)
{
    // Indexed by table row, not by place on the line.
    std::array<std::optional<std::string_view>, word_count> given;
    const char *first_bus_only = nullptr;
    for (std::size_t i = 3; i < fields.size(); ++i) {
        const ModuleWord *w = word_of(fields[i]);
        if (w == nullptr)
            throw site.fail("unknown word " + quoted(fields[i]) +
                            " after SLOT KIND CHANNELS (want " + word_forms() + ")");
        std::optional<std::string_view> &value = given[static_cast<std::size_t>(w - module_words)];
        if (value)
            throw site.fail(std::string(w->label) + " given twice");
        // A word without a value stores an empty view, which still counts as given, so a second
        // "verify" is caught too.
        value = w->takes_value ? fields[i].substr(w->word.size()) : std::string_view();
        if (w->bus_only && first_bus_only == nullptr)
            first_bus_only = w->label;
    }
    // Decided after all fields are read, as @BUS may come last. With "coil=4 unit=2" and no @BUS,
    // the fault names coil=, the first on the line.
    bool on_bus = false;
    for (std::size_t i = 0; i < word_count; ++i)
        on_bus = on_bus || (given[i] && !module_words[i].bus_only);
    if (!on_bus && first_bus_only != nullptr)
        throw site.fail(std::string(first_bus_only) + " without a bus (want @BUS before it)");
    for (std::size_t i = 0; i < word_count; ++i) {
        const char *clash = module_words[i].clashes;
        if (clash != nullptr && given[i] && given[index_of_label(clash)])
            throw site.fail(std::string(module_words[i].label) + " with " + clash +
                            " (want one of them)");
    }

    ModuleWords words{module, std::nullopt};
    // For "fc=6 reg=10" the reg= row runs first, so fc= is checked against registers.
    for (std::size_t i = 0; i < word_count; ++i)
        if (given[i])
            module_words[i].take(*given[i], words, site);
    // The span depends on address, channels and mapping together, so it waits until every word is
    // taken. A coil= of max_coil passes its own range, yet two channels from there need one coil
    // too many.
    if (on_bus) {
        const OutputSpan span = output_span(words.module);
        if (span.last > span.max)
            throw site.fail(span_text(span) + " run past " + std::to_string(span.max));
    }
    return words;
}

} // namespace

void read_module_line(const Fields &fields, const LineSite &site, LayoutReading &reading)
{
    if (fields.size() < 3)
        throw site.fail("expected SLOT KIND CHANNELS, got " + std::to_string(fields.size()) +
                        (fields.size() == 1 ? " field" : " fields"));
    // The range check is what makes slot fit to index slot_lines and layout below.
    const auto slot = static_cast<std::size_t>(ranged_number(fields[0], slot_number, site));
    auto kind = std::find_if(std::begin(kind_words), std::end(kind_words),
                             [&](const KindWord &k) { return k.word == fields[1]; });
    if (kind == std::end(kind_words))
        throw site.fail("unknown module kind " + quoted(fields[1]) + " (want do or mf)");
    Module module;
    module.kind = kind->kind;
    module.channels = static_cast<int>(ranged_number(fields[2], channel_count, site));

    const ModuleWords words = read_words(fields, module, site);
    if (words.bus)
        reading.uses.push_back({static_cast<int>(slot), site.line, std::string(*words.bus)});

    // 0 marks a slot no line has filled yet, so line numbers must start at 1. Being a reference,
    // it also records this line once the slot proves free.
    int &first_line = reading.slot_lines[slot];
    if (first_line != 0)
        throw site.fail("slot " + std::to_string(slot) + " appears twice (first on line " +
                        std::to_string(first_line) + ")");
    first_line = site.line;
    reading.layout[slot] = words.module;
}

} // namespace qelsdk
