DROP TABLE "Lines" -- 'x'
