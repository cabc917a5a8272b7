#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pewmark::sim {

class SimStore;

struct AccountSpec {
    std::string username;
    std::string password;
    std::string userType;
    std::optional<std::int64_t> regionId;
    std::optional<std::int64_t> congregationId;
};

// Reads the accounts file: a JSON array of {"username", "password", "user_type", "region_id"?,
// "congregation_id"?}. Throws std::runtime_error naming the first bad entry.
std::vector<AccountSpec> parseAccounts(const std::string& jsonText);

// Creates or replaces the accounts with freshly salted password hashes. Throws when an account names
// a region or church that does not exist. The caller holds the store lock.
void storeAccounts(SimStore& store, const std::vector<AccountSpec>& accounts);

// Regions, churches, services and `people` people, the same for the same seed. One transaction, so
// a large directory takes seconds. The caller holds the store lock.
void seedDemoData(SimStore& store, std::uint64_t seed, int people, int zoneOffset);

// A small PNG portrait for a person, the same for the same id.
std::string portraitPng(std::int64_t personId);

} // namespace pewmark::sim
