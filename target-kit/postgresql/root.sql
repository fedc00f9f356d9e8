-- The root schema KIVROOT of a Norv TAMO target, as the collector reads and
-- writes it. Run inside the database KIVROOT as its owner (KIVDBA).
-- Names are unquoted (so lower case) wherever the program writes them
-- unquoted; the user table is "USER" because the program quotes that name.

CREATE TABLE facility (
    filename   varchar(50) PRIMARY KEY,   -- the facility ID, also its database name
    name       varchar(100) NOT NULL,
    directory  varchar(255)               -- the facility's own data source
);

-- Collectors ("interfaces") that feed the target.
CREATE TABLE z8_server (
    interface_id             integer PRIMARY KEY,
    name                     varchar(100) NOT NULL,
    description              varchar(255),
    enabled                  smallint NOT NULL DEFAULT -1,  -- -1 true, 0 false
    override_audituser       varchar(50),                   -- the user name the collector writes as
    audituser                varchar(50),
    audittimestamp           timestamp,
    collector_dateadjust     double precision DEFAULT 0,
    collector_kivtimezoneid  integer,
    lu_id                    integer,                       -- product number of the owning program
    lu_version               varchar(20)
);

-- One last-run row per collector and facility.
CREATE TABLE z8_server_run (
    interface_id    integer NOT NULL,
    filename        varchar(50) NOT NULL,
    lastrun         timestamp,
    audituser       varchar(50),
    audittimestamp  timestamp,
    workstation     varchar(100),
    netuser         varchar(100),
    ip              varchar(255),
    localpath       varchar(255),
    PRIMARY KEY (interface_id, filename)
);

CREATE TABLE kivtimezone (
    kivtimezoneid  integer PRIMARY KEY,
    timezonename   varchar(100) NOT NULL
);

-- Biases in minutes (UTC = local + bias) and the moments each season starts.
CREATE TABLE kivtimezone_bias (
    kivtimezoneid   integer NOT NULL,
    yearid          integer NOT NULL,
    bias_standard   integer NOT NULL,
    bias_daylight   integer,
    start_standard  timestamp,
    start_daylight  timestamp,           -- NULL: the zone has no daylight time that year
    PRIMARY KEY (kivtimezoneid, yearid)
);

-- Recalculation requests: a new row asks the target to recalculate.
CREATE TABLE calcqueue (
    id              serial PRIMARY KEY,
    status          integer NOT NULL DEFAULT 0,
    vlist           text,
    datestart       timestamp,
    dateend         timestamp,
    facility        varchar(50),
    audituser       varchar(50),
    audittimestamp  timestamp DEFAULT localtimestamp
);

-- Users of the target; Password in the target's stored form.
CREATE TABLE "USER" (
    username  varchar(50) PRIMARY KEY,
    password  varchar(100) NOT NULL,
    usertype  varchar(20)
);

-- Stored files (collector help files, browser programs).
CREATE TABLE files (
    id              serial PRIMARY KEY,
    dirname         varchar(255) NOT NULL,
    filename        varchar(255) NOT NULL,
    filedata        bytea,
    audituser       varchar(50),
    audittimestamp  timestamp,
    UNIQUE (dirname, filename)
);

-- Collector definitions and their features.
CREATE TABLE z8_server_lu (
    lu_id                         varchar(50) NOT NULL,
    lu_version                    varchar(20) NOT NULL,
    lu_locale_id                  varchar(20) NOT NULL,
    quick_desc                    varchar(255),
    collector_context             varchar(255),
    collector_type                varchar(50),
    collector_com                 varchar(255),
    browser_implemented           integer,
    chm_file_id                   integer,
    ud_req1 integer, ud_req2 integer, ud_req3 integer, ud_req4 integer, ud_req5 integer,
    ud_caption1 varchar(255), ud_caption2 varchar(255), ud_caption3 varchar(255),
    ud_caption4 varchar(255), ud_caption5 varchar(255),
    browser_plugin_file_id        integer,
    browser_chm_article_id        varchar(50),
    browser_req1 integer, browser_req2 integer, browser_req3 integer, browser_req4 integer, browser_req5 integer,
    browser_caption1 varchar(255), browser_caption2 varchar(255), browser_caption3 varchar(255),
    browser_caption4 varchar(255), browser_caption5 varchar(255),
    collector_dateadjust_imp      integer,
    collector_dateadjust_caption  varchar(255),
    PRIMARY KEY (lu_id, lu_version, lu_locale_id)
);

CREATE TABLE z8_lu_f_lu (
    lu_id         varchar(50) NOT NULL,
    lu_version    varchar(20) NOT NULL,
    lu_locale_id  varchar(20) NOT NULL,
    keyvalue      varchar(100) NOT NULL,
    curvalue      varchar(255),
    key_desc      varchar(255)
);

-- The tag browser table of each collector, Z8_R52817_<interface_id>_TAGS:
-- the collector creates it on a real target with a T-SQL or Oracle statement
-- that PostgreSQL cannot run, so the kit creates it for every collector row.
CREATE FUNCTION create_tag_browser_table() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    EXECUTE format('CREATE TABLE IF NOT EXISTS %I (
                        tag          varchar(200),
                        description  varchar(500),
                        units        varchar(100),
                        ud1 varchar(100), ud2 varchar(100), ud3 varchar(100), ud4 varchar(100), ud5 varchar(100))',
                   'z8_r52817_' || NEW.interface_id || '_tags');
    RETURN NEW;
END $$;

CREATE TRIGGER z8_server_tag_browser_table AFTER INSERT ON z8_server
    FOR EACH ROW EXECUTE FUNCTION create_tag_browser_table();
