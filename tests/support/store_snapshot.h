#pragma once

#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace pewmark::test {

// Every row of every table of a store file, read over a connection of its own, one text per row
// with each column's type and value: two snapshots are equal when no stored value changed.
inline std::map<std::string, std::vector<std::string>> storeSnapshot(const QString& path) {
    std::map<std::string, std::vector<std::string>> tables;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        sqlite3_close(db);
        return tables;
    }
    std::vector<std::string> names;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW) {
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    }
    sqlite3_finalize(list);
    for (const std::string& name : names) {
        std::vector<std::string>& rows = tables[name];
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT * FROM \"" + name + "\"").c_str(), -1, &select, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db);
            continue;
        }
        while (sqlite3_step(select) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(select); ++c) {
                const int type = sqlite3_column_type(select, c);
                row += std::to_string(type) + ":";
                if (type != SQLITE_NULL) {
                    row += reinterpret_cast<const char*>(sqlite3_column_text(select, c));
                }
                row += "|";
            }
            rows.push_back(row);
        }
        sqlite3_finalize(select);
        // Not every table has a rowid to order by; sorted texts compare the same either way.
        std::sort(rows.begin(), rows.end());
    }
    sqlite3_close(db);
    return tables;
}

} // namespace pewmark::test
