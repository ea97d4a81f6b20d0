-- The demo's metadata database: the two conflicts of the town of Korvel, the 2027 calendar, the
-- standard display window and the routing of the two nominal-roll files. Loaded after
-- schema/metadata.sql.

INSERT INTO conflict (id, name, csv_name, database_file) VALUES
    (1, 'First World War 1914-1918', 'korvel_ww1_roll', 'korvel_ww1.sl3'),
    (2, 'Second World War 1939-1945', 'korvel_ww2_roll', 'korvel_ww2.sl3');

INSERT INTO holidays (id, name, value) VALUES
    (1, 'New Year''s Day', '2027-01-01'),
    (2, 'Good Friday', '2027-03-26'),
    (3, 'Easter Monday', '2027-03-29'),
    (4, 'Christmas Day', '2027-12-25'),
    (5, 'Boxing Day', '2027-12-26');

-- Times as operators type them: the server writes every schedule row as HH:MM:SS.
INSERT INTO special_day (id, name, value, time_begin, time_end) VALUES
    (1, 'Korvel Memorial Day', '2027-04-25', '05:30:00', '20:00:00'),
    (2, 'Outbreak of the Great War', '2027-08-04', '08:00', '18:00'),
    (3, 'Remembrance Day', '2027-11-11', '10:30:00', '18:00:00'),
    (4, 'Remembrance Sunday', '2027-11-14', '9:30', '17');

INSERT INTO config (standard_time_begin, standard_time_end) VALUES ('09:00:00', '17:00:00');

-- File names match without regard to case. Rank and Unit stay in the files: the nominal roll has
-- no columns for them.
INSERT INTO csv_database_name
    (csv_file_name, database_name, table_name, csv_col_names, destination_col_names) VALUES
    ('korvel_ww1_roll.csv', 'korvel_ww1.sl3', 'nominalroll',
     'ID, ServiceNumber, Surname, FirstName, SecondName, ThirdName',
     'id, service_id, last_name, first_name, second_name, third_name'),
    ('korvel_ww2_roll.csv', 'korvel_ww2.sl3', 'nominalroll',
     'ID, ServiceNumber, Surname, FirstName, SecondName, ThirdName',
     'id, service_id, last_name, first_name, second_name, third_name');
