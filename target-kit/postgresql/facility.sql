-- One facility database of a Norv TAMO target (its name is the facility ID).
-- Run inside that database as its owner (KIVDBA).
--
-- Values are stored one row per variable and slot. A slot is addressed by its
-- start and end (start <= datestamp < end); a write replaces whatever the
-- slot held, keeps the slot's "forced" flag and stamps the audit user and
-- time; a seek returns NULL in every output (the row-identifying one
-- included) when the slot is empty. The stored procedures are functions
-- with the parameter names and order the collector binds, so that the ODBC
-- call escape "{call NAME(?,...)}" reaches them.

-- Variable definitions; Z8_Interface_ID links a variable to its collector.
CREATE TABLE vardesc (
    varid                integer PRIMARY KEY,
    varnum               integer,
    name                 varchar(100),
    vartype              varchar(1) NOT NULL,     -- one-character type code
    units                varchar(20),
    decplaces            smallint,
    description          varchar(255),
    locid                varchar(50),             -- location path
    scadatag             varchar(255),            -- source tag reference
    statistic            varchar(50),
    scalefactor          double precision,
    source_cnn_approval  integer,
    deadband             double precision,
    filtertag            varchar(255),
    filterop             varchar(10),
    filterval            double precision,
    highrange            double precision,
    lowrange             double precision,
    interfacetype        varchar(10),             -- 'SAME' or anything else
    starttime            timestamp,               -- time of day on 1899-12-30
    stoptime             timestamp,
    z8_interface_id      integer,
    z8_enabled           smallint NOT NULL DEFAULT 0   -- -1 enabled
);
CREATE INDEX vardesc_collector ON vardesc (z8_interface_id, z8_enabled);

-- Facility settings; the row 'LockDate' holds the lock date as text.
CREATE TABLE settings (
    setting   varchar(50) PRIMARY KEY,
    curvalue  varchar(255)
);

-- Approval levels.
CREATE TABLE approvalini (
    id     integer PRIMARY KEY,
    level  integer NOT NULL,
    name   varchar(50)
);
INSERT INTO approvalini VALUES (1, 0, 'Raw'), (2, 100, 'Checked'), (3, 200, 'Approved');

-- Daily values and daily comments.
CREATE TABLE datatbl (
    varid           integer NOT NULL,
    datestamp       timestamp NOT NULL,
    curvalue        double precision,
    textvalue       varchar(255),
    status          integer NOT NULL DEFAULT 0,
    forced          integer NOT NULL DEFAULT 0,
    audituser       varchar(50),
    audittimestamp  timestamp,
    CONSTRAINT datatbl_pkey PRIMARY KEY (varid, datestamp)
);
CREATE TABLE cmts (
    varid           integer NOT NULL,
    datestamp       timestamp NOT NULL,
    commenttext     varchar(2000),
    audituser       varchar(50),
    audittimestamp  timestamp,
    CONSTRAINT cmts_pkey PRIMARY KEY (varid, datestamp)
);

CREATE FUNCTION seekddatevarid(datestamp_1 timestamp, varid_2 integer, OUT curvalue_3 double precision,
        OUT textvalue_4 varchar, OUT varid_5 integer, OUT audituser varchar, OUT audittimestamp timestamp,
        OUT forced integer, OUT status integer)
LANGUAGE sql STABLE AS $f$
    SELECT t.curvalue, t.textvalue, t.varid, t.audituser, t.audittimestamp, t.forced, t.status
    FROM (SELECT 1) one
    LEFT JOIN datatbl t ON t.varid = $2 AND t.datestamp = date_trunc('day', $1)
$f$;

CREATE FUNCTION writedtbl("date" timestamp, varid integer, value double precision, textvalue varchar,
        audituser varchar, status integer)
RETURNS void LANGUAGE sql AS $f$
    INSERT INTO datatbl AS t (varid, datestamp, curvalue, textvalue, status, forced, audituser, audittimestamp)
    VALUES ($2, date_trunc('day', $1), $3, $4, coalesce($6, 0), 0, $5, localtimestamp)
    ON CONFLICT ON CONSTRAINT datatbl_pkey DO UPDATE
        SET curvalue = excluded.curvalue, textvalue = excluded.textvalue, status = excluded.status,
            audituser = excluded.audituser, audittimestamp = excluded.audittimestamp
$f$;

CREATE FUNCTION deletedtbl("date" timestamp, varid integer, audituser varchar)
RETURNS void LANGUAGE sql AS $f$
    DELETE FROM datatbl t WHERE t.varid = $2 AND t.datestamp = date_trunc('day', $1)
$f$;

CREATE FUNCTION setforced("date" timestamp, varid integer, audituser varchar, forced integer)
RETURNS void LANGUAGE sql AS $f$
    UPDATE datatbl t SET forced = coalesce($4, 0), audituser = $3, audittimestamp = localtimestamp
    WHERE t.varid = $2 AND t.datestamp = date_trunc('day', $1)
$f$;

CREATE FUNCTION writetbl_c("date" timestamp, "varId" integer, comment_in varchar, audittuser varchar)
RETURNS void LANGUAGE sql AS $f$
    INSERT INTO cmts AS t (varid, datestamp, commenttext, audituser, audittimestamp)
    VALUES ($2, date_trunc('day', $1), $3, $4, localtimestamp)
    ON CONFLICT ON CONSTRAINT cmts_pkey DO UPDATE
        SET commenttext = excluded.commenttext, audituser = excluded.audituser,
            audittimestamp = excluded.audittimestamp
$f$;

CREATE FUNCTION deletecmts("date" timestamp, "varId" integer, audituser varchar)
RETURNS void LANGUAGE sql AS $f$
    DELETE FROM cmts t WHERE t.varid = $2 AND t.datestamp = date_trunc('day', $1)
$f$;

-- The server's clock, as a local date-time.
CREATE FUNCTION getservertime(OUT date_out timestamp)
LANGUAGE sql STABLE AS $f$ SELECT localtimestamp $f$;

-- One value table, one comment table and eight procedures per sub-daily
-- interval code: 4 hours, hour, 30, 15, 5 and 1 minutes.
DO $do$
DECLARE
    c text;
BEGIN
    FOREACH c IN ARRAY ARRAY['4', 'h', '3', 'f', '5', '1'] LOOP
        EXECUTE format($sql$
            CREATE TABLE datadd%1$s (
                varid           integer NOT NULL,
                datestamp       timestamp NOT NULL,
                curvalue        double precision,
                textvalue       varchar(255),
                status          integer NOT NULL DEFAULT 0,
                forced          integer NOT NULL DEFAULT 0,
                audituser       varchar(50),
                audittimestamp  timestamp,
                PRIMARY KEY (varid, datestamp)
            );
            CREATE TABLE datadd%1$s_c (
                varid           integer NOT NULL,
                datestamp       timestamp NOT NULL,
                commenttext     varchar(2000),
                audituser       varchar(50),
                audittimestamp  timestamp,
                PRIMARY KEY (varid, datestamp)
            );

            CREATE FUNCTION writedd%1$s("date" timestamp, varid integer, value double precision,
                    textvalue varchar, audituser varchar, slotstarttime timestamp, slotendtime timestamp,
                    status integer)
            RETURNS void LANGUAGE plpgsql AS $f$
            DECLARE
                keep integer;
            BEGIN
                SELECT t.forced INTO keep FROM datadd%1$s t
                 WHERE t.varid = $2 AND t.datestamp >= $6 AND t.datestamp < $7
                 ORDER BY t.datestamp LIMIT 1;
                DELETE FROM datadd%1$s t WHERE t.varid = $2 AND t.datestamp >= $6 AND t.datestamp < $7;
                INSERT INTO datadd%1$s (varid, datestamp, curvalue, textvalue, status, forced, audituser,
                                        audittimestamp)
                VALUES ($2, $1, $3, $4, coalesce($8, 0), coalesce(keep, 0), $5, localtimestamp);
            END
            $f$;

            CREATE FUNCTION seekfdd%1$s(datestamp_1 timestamp, varid_2 integer, OUT curvalue_3 double precision,
                    OUT textvalue_4 varchar, OUT varid_5 integer, OUT audituser varchar,
                    OUT audittimestamp timestamp, OUT datestamp_out timestamp, slotstarttime timestamp,
                    slotendtime timestamp, OUT status integer, OUT forced integer)
            LANGUAGE sql STABLE AS $f$
                SELECT t.curvalue, t.textvalue, t.varid, t.audituser, t.audittimestamp, t.datestamp, t.status,
                       t.forced
                FROM (SELECT 1) one
                LEFT JOIN LATERAL (
                    SELECT * FROM datadd%1$s x
                     WHERE x.varid = $2 AND x.datestamp >= $3 AND x.datestamp < $4
                     ORDER BY x.datestamp LIMIT 1) t ON true
            $f$;

            CREATE FUNCTION seeknextdd%1$s(varid_in integer, slotstart_in timestamp, slotend_in timestamp,
                    topnum_in integer, OUT varid_out integer, OUT datestamp_out timestamp,
                    OUT curvalue_out double precision, OUT textvalue_out varchar, OUT audituser_out varchar,
                    OUT audittimestamp_out timestamp, OUT status_out integer, OUT forced_out integer)
            LANGUAGE sql STABLE AS $f$
                SELECT t.varid, t.datestamp, t.curvalue, t.textvalue, t.audituser, t.audittimestamp, t.status,
                       t.forced
                FROM (SELECT 1) one
                LEFT JOIN LATERAL (
                    SELECT * FROM datadd%1$s x
                     WHERE x.varid = $1 AND x.datestamp >= $2 AND x.datestamp < $3
                     ORDER BY x.datestamp
                    OFFSET greatest(coalesce($4, 1), 1) - 1 LIMIT 1) t ON true
            $f$;

            CREATE FUNCTION deletedd%1$s(slotstarttime timestamp, varid integer, audituser varchar,
                    slotendtime timestamp)
            RETURNS void LANGUAGE sql AS $f$
                DELETE FROM datadd%1$s t WHERE t.varid = $2 AND t.datestamp >= $1 AND t.datestamp < $4
            $f$;

            CREATE FUNCTION setfdd%1$s(slotstarttime timestamp, slotendtime timestamp, varid integer,
                    audituser varchar, forced integer)
            RETURNS void LANGUAGE sql AS $f$
                UPDATE datadd%1$s t SET forced = coalesce($5, 0), audituser = $4, audittimestamp = localtimestamp
                 WHERE t.varid = $3 AND t.datestamp >= $1 AND t.datestamp < $2
            $f$;

            CREATE FUNCTION seekdd%1$s_c(varid_in integer, OUT comment_out varchar, OUT audituser varchar,
                    OUT audittimestamp timestamp, slotstarttime timestamp, slotendtime timestamp)
            LANGUAGE sql STABLE AS $f$
                SELECT t.commenttext, t.audituser, t.audittimestamp
                FROM (SELECT 1) one
                LEFT JOIN LATERAL (
                    SELECT * FROM datadd%1$s_c x
                     WHERE x.varid = $1 AND x.datestamp >= $2 AND x.datestamp < $3
                     ORDER BY x.datestamp LIMIT 1) t ON true
            $f$;

            CREATE FUNCTION writedd%1$s_c(datestamp_1 timestamp, varid_2 integer, comment_in varchar,
                    audituser varchar, slotstarttime timestamp, slotendtime timestamp)
            RETURNS void LANGUAGE plpgsql AS $f$
            BEGIN
                DELETE FROM datadd%1$s_c t WHERE t.varid = $2 AND t.datestamp >= $5 AND t.datestamp < $6;
                INSERT INTO datadd%1$s_c (varid, datestamp, commenttext, audituser, audittimestamp)
                VALUES ($2, $1, $3, $4, localtimestamp);
            END
            $f$;

            CREATE FUNCTION deletedd%1$s_c(slotstarttime timestamp, varid_2 integer, slotendtime timestamp,
                    audituser varchar)
            RETURNS void LANGUAGE sql AS $f$
                DELETE FROM datadd%1$s_c t WHERE t.varid = $2 AND t.datestamp >= $1 AND t.datestamp < $3
            $f$;
        $sql$, c);
    END LOOP;
END
$do$;
