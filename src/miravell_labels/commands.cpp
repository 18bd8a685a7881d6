/*
 * Answers the record commands by joining the sign-in state to the store. Each command first turns
 * the sign-in files into the account text, so a signed-out call ends before the store is asked for
 * anything. The account then selects the records, and what comes back is turned into ordered JSON.
 * TRY hands an error straight back to the caller.
 */
#include "src/miravell_labels/miravell_labels.hpp"

#include "libs/miravell-labels/contribution.hpp"

#include "framework/core/result.hpp"

namespace kelvora::miravell_labels {

namespace {

    using ::miravell_labels::Annotation;
    using ::miravell_labels::OrderedJson;

    // Serves annotations and printer profiles alike: an error stays an error, and a missing record
    // becomes JSON null, so callers can tell the two apart.
    template <typename Record>
    Answer optional_answer(std::expected<std::optional<Record>, std::string> result)
    {
        if (!result)
            return std::unexpected(std::move(result.error()));
        return *result ? (*result)->to_json() : OrderedJson();
    }

}

Answer list(Store& store, SignInFiles const& files)
{
    auto annotations = TRY(store.list(TRY(owner(files))));
    // Starts as an array so that an account without annotations gets [] and not null.
    auto answer = OrderedJson::array();
    for (auto const& annotation : annotations)
        answer.push_back(annotation.to_json());
    return answer;
}

Answer load(Store& store, SignInFiles const& files, ::miravell_labels::Source const& source)
{
    auto account = TRY(owner(files));
    return optional_answer(store.load(account, source));
}

Answer save(Store& store, SignInFiles const& files, ::miravell_labels::Source source,
    ::miravell_labels::Review review, std::uint64_t expected_revision)
{
    auto account = TRY(owner(files));
    return TRY(store.save(account, std::move(source), std::move(review), expected_revision)).to_json();
}

// The checks run in a fixed order: sign-in, saved annotation, revision, and last the consent,
// which contribution judges.
Answer export_contribution(Store& store, SignInFiles const& files, ::miravell_labels::Source const& source,
    std::uint64_t expected_revision, bool consent)
{
    auto account = TRY(owner(files));
    auto annotation = TRY(store.load(account, source));
    if (!annotation)
        return std::unexpected("Save annotation first");
    // The caller must have seen the saved state: with revision 2 stored, a request for revision 1
    // is refused.
    if (annotation->revision != expected_revision)
        return std::unexpected("CONFLICT: annotation changed; reopen before exporting");
    // The document's objects are sorted maps; the ordered copy keeps that order.
    return OrderedJson(TRY(::miravell_labels::contribution(*annotation, consent)));
}

Answer profile_load(Store& store, SignInFiles const& files, std::string const& printer_id)
{
    auto account = TRY(owner(files));
    return optional_answer(store.load_printer_profile(account, printer_id));
}

Answer profile_save(Store& store, SignInFiles const& files, std::string const& printer_id,
    ::miravell_labels::printer_profile::PrinterProfile profile, std::uint64_t expected_revision)
{
    auto account = TRY(owner(files));
    return TRY(store.save_printer_profile(account, printer_id, std::move(profile), expected_revision))
        .to_json();
}

}
