-- A roll database, one per conflict: the nominal roll, the wall order with its poppies, the
-- display schedule and the change counters the display clients follow. Create it with:
--   sqlite3 <conflict>.sl3 < schema/roll.sql

CREATE TABLE IF NOT EXISTS nominalroll (
    id          INTEGER,
    service_id  TEXT,
    last_name   TEXT,
    first_name  TEXT,
    second_name TEXT,
    third_name  TEXT
);

-- One row per person on the wall, keyed by the person; no id column of its own.
CREATE TABLE IF NOT EXISTS wall (
    nominalroll_id  INTEGER PRIMARY KEY,
    display_index   INTEGER,
    poppy_id        INTEGER,
    poppy_date      TEXT                   -- YYYY-MM-DD
);

CREATE TABLE IF NOT EXISTS schedule (
    display_date        TEXT,              -- YYYY-MM-DD
    time_begin          TEXT,              -- HH:MM:SS
    time_end            TEXT,
    start_display_index INTEGER
);

CREATE TABLE IF NOT EXISTS config (
    names_per_day_increment     INTEGER,
    name_time_delta_millisecond INTEGER
);
INSERT INTO config (names_per_day_increment, name_time_delta_millisecond)
    SELECT 30, 4000 WHERE NOT EXISTS (SELECT 1 FROM config);

-- Raised by one at every rebuild of the wall and every rewrite of the schedule.
CREATE TABLE IF NOT EXISTS version (
    table_name  TEXT PRIMARY KEY,
    change_id   INTEGER NOT NULL DEFAULT 0
);
INSERT OR IGNORE INTO version (table_name, change_id) VALUES ('wall', 0), ('schedule', 0);
