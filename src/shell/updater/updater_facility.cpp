/*
 * Registers the page's two updater operations. "updater.check" runs the update check on the
 * services' pool and answers null, an error, or the offer with a numeric id.
 * "updater.download_and_install" takes only that id, finds the offer again, and downloads and
 * installs it on the pool, sending each download report as an event. One OfferBook is shared by
 * both handlers, so an install works only for an offer that an earlier check kept and that has not
 * been pushed out since. The book has a mutex because keep runs inside a pool task while find runs
 * in the handler.
 */
#include "shell/updater/updater_facility.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>

namespace corvane::shell {

namespace {

// Offers the page may still install; a few checks an hour never need more.
constexpr std::size_t kKeptOffers = 16;

// Ids start at 1 and only grow, so the map's order is age order and erasing begin() drops the
// oldest. After the 17th offer is kept, id 1 is gone, and installing it fails with "no update
// offer 1".
class OfferBook {
 public:
  std::uint64_t keep(UpdateOffer offer) {
    std::lock_guard lock(mutex_);
    const std::uint64_t rid = next_++;
    offers_.emplace(rid, std::move(offer));
    while (offers_.size() > kKeptOffers) offers_.erase(offers_.begin());
    return rid;
  }
  std::optional<UpdateOffer> find(std::uint64_t rid) const {
    std::lock_guard lock(mutex_);
    auto found = offers_.find(rid);
    if (found == offers_.end()) return std::nullopt;
    // The offer is returned as a copy, so the caller still holds it after the lock is released,
    // even if later keeps evict it.
    return found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, UpdateOffer> offers_;
};

// Finished leaves the switch so that every path, including a value outside the three named kinds,
// ends at the final return.
const char* event_name(DownloadEventKind kind) {
  switch (kind) {
    case DownloadEventKind::Started:
      return "Started";
    case DownloadEventKind::Progress:
      return "Progress";
    case DownloadEventKind::Finished:
      break;
  }
  return "Finished";
}

// The `rid` of an offer the page was given.
Result<std::uint64_t> offer_id(const FacilityCall& call) {
  if (call.args.is_object()) {
    auto found = call.args.find("rid");
    // A negative, fractional, string or missing `rid`, or args that are not an object, all end in
    // the same error below.
    if (found != call.args.end() && found->is_number_integer() && *found >= 0) {
      return found->get<std::uint64_t>();
    }
  }
  return make_error(fmt::format("{}: `rid` must be an update id", call.operation));
}

}  // namespace

Json download_event_json(std::uint64_t rid, const DownloadEvent& event) {
  Json data = Json::object();
  if (event.kind == DownloadEventKind::Started) {
    data["contentLength"] = event.content_length ? Json(*event.content_length) : Json(nullptr);
  } else if (event.kind == DownloadEventKind::Progress) {
    data["chunkLength"] = event.chunk_length;
  }
  return Json{{"rid", rid}, {"event", event_name(event.kind)}, {"data", std::move(data)}};
}

void register_updater_facility(FacilityTable& table, FacilityServices& services,
                               std::shared_ptr<Updater> updater) {
  auto book = std::make_shared<OfferBook>();

  // The handler returns at once; the reply comes later from the pool task. `*offer` is itself
  // optional: empty means there is no update, which the page gets as null.
  table.add("updater.check", [&services, updater, book](const FacilityCall&, FacilityReply reply) {
    services.pool.submit([updater, book, reply] {
      auto offer = updater->check();
      if (!offer) return reply(Error{offer.error()});
      if (!*offer) return reply(Json(nullptr));
      const UpdateOffer& found = **offer;
      Json answer{{"version", found.version},
                  {"currentVersion", updater->settings().current_version},
                  {"body", found.notes},
                  {"date", found.date.empty() ? Json(nullptr) : Json(found.date)},
                  {"rawJson", found.raw_for_page}};
      // Added last, so `rid` is the final key in the insertion-ordered answer.
      answer["rid"] = book->keep(found);
      reply(std::move(answer));
    });
  });

  table.add("updater.download_and_install",
            answers_later([&services, updater, book](const FacilityCall& call,
                                                     FacilityReply reply) -> Status {
              // A bad id or an unknown offer is returned as an error from the handler itself,
              // before anything is submitted to the pool.
              const std::uint64_t id = TRY(offer_id(call));
              auto offer = book->find(id);
              if (!offer) {
                return make_error(fmt::format("{}: no update offer {}", call.operation, id));
              }
              auto emit = services.emit;
              // The task owns its copy of the offer, so evictions from the book during a long
              // download do not touch it.
              services.pool.submit([updater, offer = std::move(*offer), id, emit, reply] {
                auto installed =
                    updater->download_and_install(offer, [&](const DownloadEvent& event) {
                      emit(kUpdaterDownloadEvent, download_event_json(id, event));
                    });
                if (!installed) return reply(Error{installed.error()});
                reply(Json(nullptr));
              });
              return success();
            }));
}

void register_updater_facility(FacilityTable& table, FacilityServices& services) {
  register_updater_facility(table, services,
                            std::make_shared<Updater>(updater_settings(services.config)));
}

}  // namespace corvane::shell
