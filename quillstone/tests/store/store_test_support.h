#pragma once

#include "db/database.h"
#include "db/database_error.h"
#include "util/identifiers.h"
#include "util/text.h"

#include <QFile>
#include "store/notebook_store.h"

#include <QString>
#include <cstdint>
#include <gtest/gtest.h>

namespace storetest {

using namespace quillstone;

inline std::int64_t scalar(NotebookStore& store, const char* sql, const QString& arg = {}) {
    return store.database().read([&](db::Transaction& tx) {
        db::Statement s = tx.prepare(sql);
        if (!arg.isNull()) s.bindAll(arg);
        if (!s.step()) return std::int64_t(-1);
        return s.integer(0);
    });
}

inline QString text(NotebookStore& store, const char* sql, const QString& arg = {}) {
    return store.database().read([&](db::Transaction& tx) {
        db::Statement s = tx.prepare(sql);
        if (!arg.isNull()) s.bindAll(arg);
        if (!s.step()) return QString();
        return s.isNull(0) ? QString() : s.text(0);
    });
}

template <class... Args>
inline void exec(NotebookStore& store, const char* sql, const Args&... args) {
    store.database().write([&](db::Transaction& tx) { tx.execute(sql, args...); });
}

// Runs `fn` and expects it to throw exactly `expected`.
template <class F>
void expectStoreError(F&& fn, const StoreError& expected) {
    try {
        fn();
        ADD_FAILURE() << "expected " << expected.description().toStdString();
    } catch (const StoreError& error) {
        EXPECT_TRUE(error == expected) << "got code " << static_cast<int>(error.code()) << " id "
                                       << error.identifier().toStdString() << ", expected code "
                                       << static_cast<int>(expected.code());
    }
}

inline StoreError code(StoreError::Code c) { return StoreError(c); }

}  // namespace storetest
