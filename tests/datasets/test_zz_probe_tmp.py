def test_probe(spark, count_jobs):
    df = spark.range(0, 30, numPartitions=2)
    with count_jobs() as j:
        df.count()
    with count_jobs() as k:
        spark.range(10).selectExpr("id % 3 as x").groupBy("x").count().collect()
    print("JOBS", j.count, k.count)
