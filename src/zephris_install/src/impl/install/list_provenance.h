// Where a component list came from. What the elevated installer unpacks and
// runs is the maker's when its archive's MD5 came from the maker: the web
// API's answer over a verified connection says so for every file of the
// archive, whoever signed its libraries. A list an earlier run cached in the
// user's files (the OEM table) says nothing by itself: the user can name any
// archive there, with its MD5. So when this installer caches the maker's list
// there, it keeps the same list where only an administrator writes (HKLM),
// and a cached list counts only as far as the maker's list, kept or asked
// again, holds it.
//
// The kept lists are this installer's own: no other program reads them. A
// failed fresh install takes them away with the product's keys; the maker is
// then asked again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/client_update_info.h"

// HKLM "<product key>\ComponentLists": one REG_SZ per channel, named by its
// decimal id, holding the maker's list as the web API sent it (the JSON form
// of data::ClientUpdateInfo).
std::wstring MakersListsKey();

// Keeps `info`, as the web API answered it, as the maker's list of `channel`.
// False, with one log line, when it could not be written.
bool KeepMakersList(uint64_t channel, const data::ClientUpdateInfo& info);

// The maker's list kept for `channel`; none when none is kept or what is kept
// is no list.
std::optional<data::ClientUpdateInfo> KeptMakersList(uint64_t channel);

// A list from the user's files as the maker's list has it, or why it is not.
struct MakersRows {
  // `cached` with each row as the maker's list has it (its download address
  // the maker's), the maker's version and experiment id; none when refused.
  std::optional<data::ClientUpdateInfo> list;
  // The log line of a refusal: the list's version, or the first row, that
  // the maker's list does not hold.
  std::string refusal;
};

// `cached`'s rows each taken only when `makers` holds a row of the same name,
// type, MD5 (without regard to case), version and size, and its version only
// when it is the maker's.
MakersRows TakeMakersRows(const data::ClientUpdateInfo& cached, const data::ClientUpdateInfo& makers);
