-- Poppies that visitors placed on the First World War wall, by the person's ID in
-- korvel_ww1_roll.csv. display_index stays NULL: the server numbers the wall when it rebuilds it
-- after importing the nominal roll, and keeps the poppies. Dates are relative to the day the demo
-- is set up; those more than a year old expire at the server's start.
INSERT INTO wall (nominalroll_id, display_index, poppy_id, poppy_date) VALUES
    (3, NULL, 1001, date('now', '-2 days')),
    (9, NULL, 1002, date('now', '-15 days')),
    (17, NULL, 1003, date('now', '-40 days')),
    (42, NULL, 1004, date('now', '-90 days')),
    (57, NULL, 1005, date('now', '-200 days')),
    (88, NULL, 1006, date('now', '-364 days')),
    (120, NULL, 1007, date('now', '-366 days')),
    (151, NULL, 1008, date('now', '-400 days')),
    (203, NULL, 1009, date('now', '-1 day')),
    (244, NULL, 1010, date('now', '-730 days')),
    (301, NULL, 1011, date('now'));
