-- Poppies that visitors placed on the Second World War wall, by the person's ID in
-- Korvel_WW2_Roll.csv. display_index stays NULL: the server numbers the wall when it rebuilds it
-- after importing the nominal roll, and keeps the poppies. Dates are relative to the day the demo
-- is set up; those more than a year old expire at the server's start.
INSERT INTO wall (nominalroll_id, display_index, poppy_id, poppy_date) VALUES
    (1, NULL, 2001, date('now', '-5 days')),
    (14, NULL, 2002, date('now', '-30 days')),
    (36, NULL, 2003, date('now', '-180 days')),
    (77, NULL, 2004, date('now', '-380 days')),
    (129, NULL, 2005, date('now', '-3 days')),
    (190, NULL, 2006, date('now', '-500 days')),
    (255, NULL, 2007, date('now', '-60 days'));
